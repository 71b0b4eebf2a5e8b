// The command line that the tools share: options, "--", "-h"/"--help"/"/?",
// "--version" and files; and how such a program speaks on its error stream.
#pragma once

#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system_io.h"

namespace vozavav {

// The command line's arguments, the program name excluded, as UTF-8 on
// Windows (so that any Unicode file name comes through) and as given on POSIX.
// Implemented once per platform, in tool_command_posix.cpp and
// tool_command_windows.cpp.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// describeSystemError()'s text, kept.
std::string systemErrorText(SystemError error);

// The name that messages and findings give the standard input.
constexpr char StandardInputName[] = "<stdin>";

// The file that a FILE argument names.
struct ToolFile {
  bool standardInput = false;  // the argument was "-"
  const char* path = nullptr;  // the file to open; nullptr for the standard input
  const char* name = nullptr;  // as messages name it: `path`, or StandardInputName
};

// The file named by `argument`, or by `defaultPath` when no FILE was given
// (`argument` nullptr). An argument of "-" names the standard input; a file
// of that name is still reached as "./-".
ToolFile toolFileOf(const char* argument, const char* defaultPath);

struct ToolCommand {
  enum class Action { Run, ShowUsage, ShowVersion, Refuse };
  struct Option {
    std::string_view name;   // as the tool lists it, without "=": "--color"
    std::string_view value;  // what follows "=", for an option that takes one
    bool hasValue = false;   // "=" was given, even with nothing after it
  };
  Action action = Action::Run;
  const char* path = nullptr;      // the first file named, or nullptr for the tool's default
  std::vector<const char*> paths;  // every file named, in order
  std::vector<Option> given;       // the tool's own options, in the order given
  std::string refusal;             // with Refuse: what is wrong with the command line
};

// How many files a tool takes.
enum class FileArguments { AtMostOne, Many };

// Reads a command line (program name excluded). A command line that asks for
// the usage or the version as helpOrVersion() reads it (help_or_version.h:
// "/?" alone asks for the usage) is answered at once. Otherwise it is read
// argument by argument, up to the first that decides: "-h" or "--help" asks
// for the usage, "--version" for the version (helpOrVersionOption()); an
// argument of two or more bytes beginning with "-" must be one of `options`
// or is refused as unknown (the refusal quotes it as visibleText() shows
// it). An option listed with a trailing "=" ("--color=") takes a value,
// given after "=" in the same argument, and is refused without one; one
// listed with a trailing "[=]" ("--color[=]") may be given with a value or
// without. With FileArguments::AtMostOne a second file is refused. "--" ends
// the options, so that the next argument may name a file beginning with "-"
// (or the file "/?"). The returned paths and values point into `arguments`.
ToolCommand readToolCommand(const std::vector<std::string>& arguments,
                            std::initializer_list<std::string_view> options,
                            FileArguments files = FileArguments::AtMostOne);

// `bytes` from outside the program (a file name, an argument, a name in a
// table) as VisibleText (visible_text.h) shows them, for a message.
std::string visibleText(std::string_view bytes);

// Writes "PROGRAM: MESSAGE" and a line end to `errFd`. If even that fails
// there is nowhere left to report it; the tool's exit status tells of the
// failure.
void writeToolError(FileHandle errFd, std::string_view program, const std::string& message);

// Writes "PROGRAM: FILE: MESSAGE", FILE shown as visibleText() shows it, as
// writeToolError() does.
void writeToolFileError(FileHandle errFd, std::string_view program, std::string_view file,
                        const std::string& message);

// Writes "PROGRAM: out of memory" and a line end to `errFd`, allocating
// nothing, and returns ExitTrouble.
int reportOutOfMemory(FileHandle errFd, std::string_view program);

// Runs `run`, the whole run of the tool `program`, and returns the exit
// status it returns. A run that runs out of memory (std::bad_alloc) ends
// there instead, its objects undone on the way out (a temporary file
// removed, so that a file being replaced stays as it was), with
// reportOutOfMemory()'s line and status.
template <typename Run>
int runWithinMemory(FileHandle errFd, std::string_view program, const Run& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return reportOutOfMemory(errFd, program);
  }
}

// Writes the refusal as one line, then "Try 'PROGRAM --help' for more
// information.", to `errFd`, and returns the exit status of a wrong command
// line, ExitTrouble.
int refuseToolCommand(FileHandle errFd, std::string_view program, const std::string& refusal);

// The version text of `program`: "PROGRAM (vozavav) VERSION", with the
// project's one version, then the copyright line of the licence and the
// licence's name, each line ended by "\n".
std::string versionText(std::string_view program);

// What a tool's command line answers with: the tool's name, its usage, and
// the exit status it gives when its standard output cannot be written, which
// each tool's manual states (vozavav-dump's ExitFailure, vozavav-check's
// ExitTrouble).
struct ToolAnswers {
  std::string_view program;
  std::string_view usage;
  int outputFailedStatus = 0;
};

// Answers a command that asks for no run: writes the usage or
// versionText() to `outFd`, or refuses the command as refuseToolCommand()
// does. Returns the exit status: ExitSuccess once the usage or the version
// is written, `tool.outputFailedStatus` with a message on `errFd` if it
// cannot be, ExitTrouble for a refusal. Returns nothing for
// ToolCommand::Action::Run, which is the tool's own to do.
std::optional<int> answerToolCommand(const ToolCommand& command, const ToolAnswers& tool,
                                     FileHandle outFd, FileHandle errFd);

}  // namespace vozavav
