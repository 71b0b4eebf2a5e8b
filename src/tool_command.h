// The command line that vozavav-dump and vozavav-check share: options, "--",
// -h/--help and at most one file; and how such a tool speaks on its error
// stream.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "system_io.h"

namespace vozavav {

struct ToolCommand {
  enum class Action { Run, ShowUsage, Refuse };
  Action action = Action::Run;
  const char* path = nullptr;           // the file named, or nullptr for the tool's default
  std::vector<std::string_view> given;  // the tool's own options that were given
  std::string refusal;                  // with Refuse: what is wrong with the command line

  bool has(std::string_view option) const;
};

// Reads a command line (program name excluded) argument by argument, and
// stops at the first that decides: "-h" or "--help" asks for the usage; an
// argument of two or more bytes beginning with "-" must be one of `options`
// or is refused as unknown; a second file is refused. "--" ends the options,
// so that the next argument may name a file beginning with "-". The returned
// path points into `arguments`.
ToolCommand readToolCommand(const std::vector<std::string>& arguments,
                            std::initializer_list<std::string_view> options);

// Writes "PROGRAM: MESSAGE" and a line end to `errFd`. If even that fails
// there is nowhere left to report it; the tool's exit status tells of the
// failure.
void writeToolError(FileHandle errFd, std::string_view program, const std::string& message);

// Writes the refusal and then the usage to `errFd`, and returns the exit
// status of a wrong command line, 2.
int refuseToolCommand(FileHandle errFd, std::string_view program, std::string_view usage,
                      const std::string& refusal);

// Writes the usage to `outFd`. Returns false, with a message on `errFd`, if
// that fails.
bool showToolUsage(FileHandle outFd, FileHandle errFd, std::string_view program,
                   std::string_view usage);

}  // namespace vozavav
