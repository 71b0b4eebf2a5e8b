/*
 * Turns a tool's argument list into a ToolCommand and writes the messages that tools share:
 * errors, refusals, usage and version. readToolCommand() walks the arguments in order and has
 * matchOption() compare each option with the forms the tool accepts; has() and valueOf() then
 * answer from the options collected. The result keeps pointers into the arguments, so these must
 * outlive it unchanged. The two show functions return false after a failed write, having tried to
 * put the system's reason on the error stream.
 */
#include "tool_command.h"

#include <algorithm>
#include <utility>

#include "exit_status.h"

// The build passes the project's version and the licence's copyright line.
#ifndef VOZAVAV_VERSION
#error "VOZAVAV_VERSION must be defined by the build"
#endif
#ifndef VOZAVAV_COPYRIGHT
#error "VOZAVAV_COPYRIGHT must be defined by the build"
#endif

namespace vozavav {

bool ToolCommand::has(std::string_view option) const {
  return std::any_of(given.begin(), given.end(), [&](const Option& o) { return o.name == option; });
}

// The last occurrence wins: after "--color=a --color=b" the value is "b". An option that was not
// given and one given with an empty value both yield an empty view; has() tells them apart.
std::string_view ToolCommand::valueOf(std::string_view option) const {
  std::string_view value;
  for (const Option& o : given) {
    if (o.name == option) value = o.value;
  }
  return value;
}

namespace {

// The option of `options` that `argument` gives, with its value: "--strict"
// given as itself, "--color=" as "--color=VALUE", "--color[=]" as either.
// `known` stays false for none; `valueMissing` is set for a valued option
// given without "=".
struct OptionMatch {
  bool known = false;
  bool valueMissing = false;
  ToolCommand::Option option;
};

OptionMatch matchOption(std::string_view argument,
                        std::initializer_list<std::string_view> options) {
  // The forms are tried in list order and the first that fits decides. Each must be nonempty,
  // because back() below reads its last byte.
  OptionMatch match;
  constexpr std::string_view OptionalValue = "[=]";
  for (const std::string_view option : options) {
    // "--color[=]" has 10 bytes, of which the first 7 are the name. The strict comparison keeps a
    // bare "[=]" from counting as an option with an empty name.
    const bool valueOptional = option.size() > OptionalValue.size() &&
                               option.substr(option.size() - OptionalValue.size()) == OptionalValue;
    if (valueOptional) {
      const std::string_view name = option.substr(0, option.size() - OptionalValue.size());
      if (argument == name) {
        match.known = true;
        match.option.name = name;
        return match;
      }
      // The size test must come first, as it guards the index. Asking for "=" right after the name
      // keeps "--colorful" from passing as "--color".
      if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
          argument[name.size()] == '=') {
        match.known = true;
        // The last member is set to true only where an "=" was seen, so "--color=" with its empty
        // value stays distinct from "--color".
        match.option = {name, argument.substr(name.size() + 1), true};
        return match;
      }
      continue;
    }
    if (option.back() != '=') {
      if (argument == option) {
        match.known = true;
        match.option.name = option;
        return match;
      }
      continue;
    }
    const std::string_view name = option.substr(0, option.size() - 1);
    if (argument == name) {
      match.valueMissing = true;
      match.option.name = name;
      return match;
    }
    // `option` still ends in "=" here, so "--color=red" leaves "red", and "--color=" is accepted
    // with an empty value.
    if (argument.substr(0, option.size()) == option) {
      match.known = true;
      match.option = {name, argument.substr(option.size()), true};
      return match;
    }
  }
  return match;
}

}  // namespace

ToolCommand readToolCommand(const std::vector<std::string>& arguments,
                            std::initializer_list<std::string_view> options, FileArguments files) {
  ToolCommand command;
  bool optionsEnded = false;
  const auto refuse = [&](std::string refusal) {
    command.action = ToolCommand::Action::Refuse;
    command.refusal = std::move(refusal);
    return command;
  };
  for (const std::string& argument : arguments) {
    // A lone "-" and an empty argument count as files, and so does everything after "--", even
    // "--help".
    const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
    // The first deciding argument wins: "--help --bogus" shows the usage, while "--bogus --help"
    // is refused.
    if (isOption && (argument == "-h" || argument == "--help")) {
      command.action = ToolCommand::Action::ShowUsage;
      return command;
    }
    if (isOption && argument == "--version") {
      command.action = ToolCommand::Action::ShowVersion;
      return command;
    }
    if (isOption && argument == "--") {
      optionsEnded = true;
    } else if (isOption) {
      const OptionMatch match = matchOption(argument, options);
      // Tested before `known`, which matchOption() leaves false in this case too; the other order
      // would call the option unknown.
      if (match.valueMissing) {
        std::string refusal = "option '" + argument + "' needs a value: ";
        refusal += argument;
        refusal += "=VALUE";
        return refuse(std::move(refusal));
      }
      if (!match.known) return refuse("unknown option '" + argument + "'");
      command.given.push_back(match.option);
    } else if (command.path != nullptr && files == FileArguments::AtMostOne) {
      return refuse("more than one file given");
    } else {
      // `path` keeps the first file and `paths` all of them in order.
      if (command.path == nullptr) command.path = argument.c_str();
      command.paths.push_back(argument.c_str());
    }
  }
  return command;
}

void writeToolError(FileHandle errFd, std::string_view program, const std::string& message) {
  // Joined first, so that the whole line goes out in one writeAll() call.
  const std::string line = std::string(program) + ": " + message + "\n";
  static_cast<void>(writeAll(errFd, line.data(), line.size()));  // nowhere left to report it
}

int refuseToolCommand(FileHandle errFd, std::string_view program, const std::string& refusal) {
  const std::string text = std::string(program) + ": " + refusal + "\nTry '" +
                           std::string(program) + " --help' for more information.\n";
  static_cast<void>(writeAll(errFd, text.data(), text.size()));  // as writeToolError
  return ExitTrouble;
}

bool showToolUsage(FileHandle outFd, FileHandle errFd, std::string_view program,
                   std::string_view usage) {
  if (writeAll(outFd, usage.data(), usage.size())) return true;
  // The error is fetched while the arguments are evaluated, before writeToolError() writes and can
  // replace it.
  writeToolError(errFd, program,
                 std::string("cannot write the usage: ") + systemErrorText(lastSystemError()));
  return false;
}

std::string_view projectVersion() { return VOZAVAV_VERSION; }

std::string versionText(std::string_view program) {
  // Both macros are joined to the neighbouring text by literal concatenation, so the build must
  // define them as string literals.
  return std::string(program) + " (vozavav) " VOZAVAV_VERSION "\n" VOZAVAV_COPYRIGHT "\n" +
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

bool showToolVersion(FileHandle outFd, FileHandle errFd, std::string_view program) {
  const std::string text = versionText(program);
  if (writeAll(outFd, text.data(), text.size())) return true;
  writeToolError(errFd, program,
                 std::string("cannot write the version: ") + systemErrorText(lastSystemError()));
  return false;
}

}  // namespace vozavav
