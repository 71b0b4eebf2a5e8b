#include "tool_command.h"

#include <algorithm>

namespace vozavav {

bool ToolCommand::has(std::string_view option) const {
  return std::find(given.begin(), given.end(), option) != given.end();
}

ToolCommand readToolCommand(const std::vector<std::string>& arguments,
                            std::initializer_list<std::string_view> options) {
  ToolCommand command;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      command.action = ToolCommand::Action::ShowUsage;
      return command;
    }
    const std::string_view* known = std::find(options.begin(), options.end(), argument);
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && known != options.end()) {
      command.given.push_back(*known);
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      command.action = ToolCommand::Action::Refuse;
      command.refusal = "unknown option '" + argument + "'";
      return command;
    } else if (command.path != nullptr) {
      command.action = ToolCommand::Action::Refuse;
      command.refusal = "more than one file given";
      return command;
    } else {
      command.path = argument.c_str();
    }
  }
  return command;
}

void writeToolError(FileHandle errFd, std::string_view program, const std::string& message) {
  const std::string line = std::string(program) + ": " + message + "\n";
  static_cast<void>(writeAll(errFd, line.data(), line.size()));  // nowhere left to report it
}

int refuseToolCommand(FileHandle errFd, std::string_view program, std::string_view usage,
                      const std::string& refusal) {
  writeToolError(errFd, program, refusal);
  static_cast<void>(writeAll(errFd, usage.data(), usage.size()));  // as writeToolError
  return 2;
}

bool showToolUsage(FileHandle outFd, FileHandle errFd, std::string_view program,
                   std::string_view usage) {
  if (writeAll(outFd, usage.data(), usage.size())) return true;
  writeToolError(errFd, program,
                 std::string("cannot write the usage: ") + systemErrorText(lastSystemError()));
  return false;
}

}  // namespace vozavav
