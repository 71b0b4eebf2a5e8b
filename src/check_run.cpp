#include "check_run.h"

#include <string>
#include <string_view>
#include <vector>

#include "definition_check.h"
#include "definition_file.h"
#include "system_io.h"
#include "tool_command.h"

namespace vozavav {
namespace {

constexpr std::string_view ProgramName = "vozavav-check";

constexpr std::string_view Usage =
    "Usage: vozavav-check [--strict] [FILE]\n"
    "Read the definition file FILE (default units.txt) as vozavav does, and say\n"
    "what is wrong with it, and where: FILE:LINE:COLUMN: error|warning: MESSAGE.\n"
    "\n"
    "  --strict    fail on warnings as well as on errors\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "Exit status: 0 if no error was found, 1 if one was (or, with --strict, a\n"
    "warning), 2 if the file could not be read or for a wrong command line.\n";

// The exit statuses.
constexpr int Clean = 0;
constexpr int Faulty = 1;
constexpr int Trouble = 2;

// "1 error", "2 errors".
std::string counted(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Writes lines to a descriptor through a buffer of bounded size. After a
// failed write nothing more is written, and the reason for the failure is kept.
class Output {
 public:
  explicit Output(FileHandle fd) : fd_(fd) {}

  void writeLine(const std::string& line) {
    text_ += line;
    text_ += '\n';
    if (text_.size() >= BufferSize) flush();
  }

  // Returns false if this or an earlier write failed.
  bool flush() {
    if (errorNumber_ == 0 && !writeAll(fd_, text_.data(), text_.size())) {
      errorNumber_ = lastSystemError();
    }
    text_.clear();
    return errorNumber_ == 0;
  }

  SystemError errorNumber() const { return errorNumber_; }

 private:
  static constexpr std::size_t BufferSize = std::size_t{64} * 1024;
  FileHandle fd_;
  SystemError errorNumber_ = 0;
  std::string text_;
};

}  // namespace

int runCheck(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd) {
  // A closed pipe on standard output is a failed write to report, not a
  // reason to die.
  surviveFailedWrites();
  const ToolCommand command = readToolCommand(arguments, {"--strict"});
  switch (command.action) {
    case ToolCommand::Action::Run: break;
    case ToolCommand::Action::ShowUsage:
      return showToolUsage(outFd, errFd, ProgramName, Usage) ? Clean : Trouble;
    case ToolCommand::Action::Refuse:
      return refuseToolCommand(errFd, ProgramName, Usage, command.refusal);
  }
  const char* path = command.path != nullptr ? command.path : DefinitionFileName;
  const bool strict = command.has("--strict");

  Output out(outFd);
  const DefinitionCheck check = checkDefinitionFile(path, [&](const Finding& finding) {
    out.writeLine(std::string(path) + ':' + std::to_string(finding.line) + ':' +
                  std::to_string(finding.column) + ": " +
                  (finding.severity == Severity::Error ? "error: " : "warning: ") +
                  finding.message);
  });
  if (check.errorNumber != 0) {
    static_cast<void>(out.flush());  // the findings so far; the read failure is what counts
    writeToolError(errFd, ProgramName,
                   std::string(path) + ": " + systemErrorText(check.errorNumber));
    return Trouble;
  }
  out.writeLine(counted(check.errorCount, "error", "errors") + ", " +
                counted(check.warningCount, "warning", "warnings") + "; vozavav would store " +
                counted(check.unitCount, "unit", "units") + " in " +
                counted(check.categoryCount, "category", "categories"));
  if (!out.flush()) {
    writeToolError(errFd, ProgramName,
                   std::string("cannot write the findings: ") + systemErrorText(out.errorNumber()));
    return Trouble;
  }
  if (check.errorCount > 0 || (strict && check.warningCount > 0)) return Faulty;
  return Clean;
}

}  // namespace vozavav
