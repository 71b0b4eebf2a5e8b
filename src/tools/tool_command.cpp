#include "tool_command.h"

#include <utility>

#include "exit_status.h"
#include "fixed_text.h"
#include "help_or_version.h"
#include "version.h"
#include "visible_text.h"

namespace vozavav {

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
  OptionMatch match;
  constexpr std::string_view OptionalValue = "[=]";
  for (const std::string_view option : options) {
    const bool valueOptional = option.size() > OptionalValue.size() &&
                               option.substr(option.size() - OptionalValue.size()) == OptionalValue;
    if (valueOptional) {
      const std::string_view name = option.substr(0, option.size() - OptionalValue.size());
      if (argument == name) {
        match.known = true;
        match.option.name = name;
        return match;
      }
      if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
          argument[name.size()] == '=') {
        match.known = true;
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
    if (argument.substr(0, option.size()) == option) {
      match.known = true;
      match.option = {name, argument.substr(option.size()), true};
      return match;
    }
  }
  return match;
}

// The action that `asked` calls for.
ToolCommand::Action actionOf(HelpOrVersion asked) {
  switch (asked) {
    case HelpOrVersion::Neither: break;
    case HelpOrVersion::Help: return ToolCommand::Action::ShowUsage;
    case HelpOrVersion::Version: return ToolCommand::Action::ShowVersion;
  }
  return ToolCommand::Action::Run;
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
  if (arguments.size() == 1) {
    // The one argument after the program's name, as main() has them.
    const char* const commandLine[] = {"", arguments.front().c_str()};
    command.action = actionOf(helpOrVersion(2, commandLine));
    if (command.action != ToolCommand::Action::Run) return command;
  }
  for (const std::string& argument : arguments) {
    const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
    command.action = actionOf(isOption ? helpOrVersionOption(argument) : HelpOrVersion::Neither);
    if (command.action != ToolCommand::Action::Run) return command;
    if (isOption && argument == "--") {
      optionsEnded = true;
    } else if (isOption) {
      const OptionMatch match = matchOption(argument, options);
      if (match.valueMissing) {
        std::string refusal = "option '" + argument + "' needs a value: ";
        refusal += argument;
        refusal += "=VALUE";
        return refuse(std::move(refusal));
      }
      if (!match.known) return refuse("unknown option '" + visibleText(argument) + "'");
      command.given.push_back(match.option);
    } else if (command.path != nullptr && files == FileArguments::AtMostOne) {
      return refuse("more than one file given");
    } else {
      if (command.path == nullptr) command.path = argument.c_str();
      command.paths.push_back(argument.c_str());
    }
  }
  return command;
}

ToolFile toolFileOf(const char* argument, const char* defaultPath) {
  ToolFile file;
  if (argument != nullptr && std::string_view(argument) == "-") {
    file.standardInput = true;
    file.name = StandardInputName;
    return file;
  }
  file.path = argument != nullptr ? argument : defaultPath;
  file.name = file.path;
  return file;
}

std::string visibleText(std::string_view bytes) {
  std::string text;
  appendVisibleText(text, bytes);
  return text;
}

void writeToolError(FileHandle errFd, std::string_view program, const std::string& message) {
  const std::string line = std::string(program) + ": " + message + "\n";
  static_cast<void>(writeAll(errFd, line.data(), line.size()));  // nowhere left to report it
}

void writeToolFileError(FileHandle errFd, std::string_view program, std::string_view file,
                        const std::string& message) {
  writeToolError(errFd, program, visibleText(file) + ": " + message);
}

int reportOutOfMemory(FileHandle errFd, std::string_view program) {
  FixedText<64> line;
  static_cast<void>(line.assign({program, ": out of memory\n"}));  // the tools' names fit
  static_cast<void>(writeAll(errFd, line.c_str(), line.size()));   // as writeToolError
  return ExitTrouble;
}

int refuseToolCommand(FileHandle errFd, std::string_view program, const std::string& refusal) {
  const std::string text = std::string(program) + ": " + refusal + "\nTry '" +
                           std::string(program) + " --help' for more information.\n";
  static_cast<void>(writeAll(errFd, text.data(), text.size()));  // as writeToolError
  return ExitTrouble;
}

std::string versionText(std::string_view program) {
  return std::string(program) + std::string(versionDetails());
}

std::string systemErrorText(SystemError error) { return std::string(describeSystemError(error)); }

namespace {

// Writes `text`, the tool's `what`, to `outFd`. Returns false, with a
// message on `errFd`, if that fails.
bool writeAnswer(FileHandle outFd, FileHandle errFd, std::string_view program,
                 std::string_view text, std::string_view what) {
  if (writeAll(outFd, text.data(), text.size())) return true;
  // Read before anything is allocated for the message, which could change it.
  const SystemError error = lastSystemError();
  writeToolError(errFd, program,
                 "cannot write the " + std::string(what) + ": " + systemErrorText(error));
  return false;
}

}  // namespace

std::optional<int> answerToolCommand(const ToolCommand& command, const ToolAnswers& tool,
                                     FileHandle outFd, FileHandle errFd) {
  switch (command.action) {
    case ToolCommand::Action::Run: break;
    case ToolCommand::Action::ShowUsage:
      return writeAnswer(outFd, errFd, tool.program, tool.usage, "usage") ? ExitSuccess
                                                                          : tool.outputFailedStatus;
    case ToolCommand::Action::ShowVersion:
      return writeAnswer(outFd, errFd, tool.program, versionText(tool.program), "version")
                 ? ExitSuccess
                 : tool.outputFailedStatus;
    case ToolCommand::Action::Refuse:
      return refuseToolCommand(errFd, tool.program, command.refusal);
  }
  return std::nullopt;
}

}  // namespace vozavav
