/*
 * Checks how readToolCommand turns a list of arguments into an action, files, options and a
 * refusal, and how toolFileOf turns one file argument into something a tool can open. Most command
 * lines are rows of one table, all read with the same three option specifications. A second test
 * lets the tool take many files, and the last calls toolFileOf directly, with no command line
 * involved.
 */
#include "tool_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vozavav {
namespace {

struct CommandCase {
  const char* why;
  std::vector<std::string> arguments;
  ToolCommand::Action action;
  const char* path;     // nullptr: none
  std::string options;  // the options given, as "name=value;" each
  // Compared for every action, so a command line that is not refused must leave this empty.
  std::string refusal;
};

// Flattens the options into one string, so that a single comparison covers their names, values,
// number and order. "(none)" takes the place of "=" where no value was given: "--mark" becomes
// "--mark(none);" and "--mark=" becomes "--mark=;".
std::string optionsOf(const ToolCommand& command) {
  std::string text;
  for (const ToolCommand::Option& option : command.given) {
    text += std::string(option.name) + (option.hasValue ? "=" : "(none)") +
            std::string(option.value) + ";";
  }
  return text;
}

TEST(ToolCommandTest, ReadsCommandLines) {
  using Action = ToolCommand::Action;
  // The order of arguments decides some of these: {"--help", "-x"} shows the usage, but {"-x",
  // "--help"} is refused, because the first of the two settles the matter.
  const CommandCase cases[] = {
      {"nothing", {}, Action::Run, nullptr, "", ""},
      {"a file", {"a.txt"}, Action::Run, "a.txt", "", ""},
      {"- is a file: the standard input", {"-"}, Action::Run, "-", "", ""},
      {"options and a file",
       {"--strict", "a", "--color=never"},
       Action::Run,
       "a",
       "--strict(none);--color=never;",
       ""},
      {"an empty value", {"--color="}, Action::Run, nullptr, "--color=;", ""},
      {"an option given twice: each, in order, for the last to count",
       {"--color=always", "--color=never"},
       Action::Run,
       nullptr,
       "--color=always;--color=never;",
       ""},
      {"-- ends the options", {"--", "--strict"}, Action::Run, "--strict", "", ""},
      {"-- then -", {"--", "-"}, Action::Run, "-", "", ""},
      {"a second -- is a file", {"--", "--"}, Action::Run, "--", "", ""},
      {"-h", {"a", "-h", "-x"}, Action::ShowUsage, "a", "", ""},
      {"--help before a wrong option", {"--help", "-x"}, Action::ShowUsage, nullptr, "", ""},
      {"--version", {"--version"}, Action::ShowVersion, nullptr, "", ""},
      {"/? alone", {"/?"}, Action::ShowUsage, nullptr, "", ""},
      {"/? beside another argument is a file",
       {"/?", "--strict"},
       Action::Run,
       "/?",
       "--strict(none);",
       ""},
      {"/? after -- is a file", {"--", "/?"}, Action::Run, "/?", "", ""},
      {"--help after -- is a file", {"--", "--help"}, Action::Run, "--help", "", ""},
      {"--version after -- is a file", {"--", "--version"}, Action::Run, "--version", "", ""},
      {"a wrong option before --help",
       {"-x", "--help"},
       Action::Refuse,
       nullptr,
       "",
       "unknown option '-x'"},
      {"an option's prefix", {"--str"}, Action::Refuse, nullptr, "", "unknown option '--str'"},
      {"a value for an option without one",
       {"--strict=yes"},
       Action::Refuse,
       nullptr,
       "",
       "unknown option '--strict=yes'"},
      {"a valued option without its value",
       {"--color"},
       Action::Refuse,
       nullptr,
       "",
       "option '--color' needs a value: --color=VALUE"},
      {"two files", {"a", "b"}, Action::Refuse, "a", "", "more than one file given"},
      {"a file and -", {"a", "-"}, Action::Refuse, "a", "", "more than one file given"},
      {"an optional value given", {"--mark=x"}, Action::Run, nullptr, "--mark=x;", ""},
      {"an optional value left out", {"--mark"}, Action::Run, nullptr, "--mark(none);", ""},
      {"an optional value given empty", {"--mark="}, Action::Run, nullptr, "--mark=;", ""},
      {"an optional value's prefix",
       {"--mar"},
       Action::Refuse,
       nullptr,
       "",
       "unknown option '--mar'"},
      {"a longer name", {"--marker"}, Action::Refuse, nullptr, "", "unknown option '--marker'"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The ending of a specification tells what the option takes: a bare name takes no value, "="
    // demands one and "[=]" leaves it optional. So "--strict=yes" and "--color" are refused, while
    // "--mark" and "--mark=x" both pass.
    const ToolCommand command = readToolCommand(c.arguments, {"--strict", "--color=", "--mark[=]"});
    EXPECT_EQ(command.action, c.action);
    // A std::string cannot be made from a null pointer, so a missing path is compared as "(none)".
    // The path counts for every action: {"a", "-h", "-x"} shows the usage and still has the path
    // "a".
    EXPECT_EQ(command.path == nullptr ? std::string("(none)") : std::string(command.path),
              c.path == nullptr ? std::string("(none)") : std::string(c.path));
    // The options column is compared only for Run; in the other rows it has no effect.
    if (c.action == Action::Run) {
      EXPECT_EQ(optionsOf(command), c.options);
    }
    EXPECT_EQ(command.refusal, c.refusal);
  }
}

TEST(ToolCommandTest, ManyFilesWhereTheToolTakesThem) {
  const std::vector<std::string> arguments = {"a", "--", "-", "--strict"};
  // "--" itself is dropped and what follows it is a file, so four arguments give three paths,
  // "--strict" among them although it is a known option.
  const ToolCommand command = readToolCommand(arguments, {"--strict"}, FileArguments::Many);
  ASSERT_EQ(command.action, ToolCommand::Action::Run);
  // An assertion, because the lines below index paths and must not run on a shorter list.
  ASSERT_EQ(command.paths.size(), 3U);
  EXPECT_EQ(std::string(command.paths[0]), "a");
  EXPECT_EQ(std::string(command.paths[1]), "-");
  EXPECT_EQ(std::string(command.paths[2]), "--strict");
  // With several files, path still names the first of them.
  EXPECT_EQ(command.path, command.paths[0]);
}

// "-" alone is the standard input, which has no path; "./-" and "-x" are
// files, and no FILE at all is the tool's default.
TEST(ToolCommandTest, DashAloneIsTheStandardInput) {
  const struct {
    const char* argument;
    bool standardInput;
    const char* path;  // nullptr: none
    // The name is filled in even where the path is null, as for the standard input.
    std::string name;
  } cases[] = {
      {"-", true, nullptr, "<stdin>"},
      {"./-", false, "./-", "./-"},
      {"-x", false, "-x", "-x"},
      {"--", false, "--", "--"},
      {nullptr, false, "units.txt", "units.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument != nullptr ? c.argument : "(none)");
    // The second argument is the default, which counts only when the first is null. Options play
    // no part here, so "--" is a file name like another.
    const ToolFile file = toolFileOf(c.argument, "units.txt");
    EXPECT_EQ(file.standardInput, c.standardInput);
    EXPECT_EQ(file.path == nullptr ? "(none)" : std::string(file.path),
              c.path == nullptr ? "(none)" : std::string(c.path));
    EXPECT_EQ(std::string(file.name), c.name);
  }
}

}  // namespace
}  // namespace vozavav
