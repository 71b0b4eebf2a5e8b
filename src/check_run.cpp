#include "check_run.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "definition_check.h"
#include "definition_reader.h"
#include "finding_view.h"
#include "system_io.h"
#include "tool_command.h"

namespace vozavav {
namespace {

constexpr std::string_view ProgramName = "vozavav-check";

constexpr std::string_view Usage =
    "Usage: vozavav-check [OPTION]... [FILE]\n"
    "Read the definition file FILE (default units.txt) as vozavav does, and say\n"
    "what is wrong with it, and where: FILE:LINE:COLUMN: error|warning: MESSAGE.\n"
    "Columns count bytes. With FILE -, read the standard input, named <stdin>.\n"
    "\n"
    "      --strict        fail on warnings as well as on errors\n"
    "      --color=WHEN    show each finding's line with a caret under the column,\n"
    "                      in colour: WHEN is auto (on a terminal, the default),\n"
    "                      always, or never (the lines on a terminal, uncoloured)\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "      --              end the options: the next argument is FILE, even when\n"
    "                      it begins with -\n"
    "\n"
    "NO_COLOR in the environment turns colour off, as --color=never does.\n"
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

  // Writes `lines`, each already ended by "\n".
  void write(const std::string& lines) {
    text_ += lines;
    if (text_.size() >= BufferSize) flush();
  }

  // Returns false if this or an earlier write failed.
  bool flush() {
    if (!systemError_ && !writeAll(fd_, text_.data(), text_.size())) {
      systemError_ = lastSystemError();
    }
    text_.clear();
    return !systemError_;
  }

  SystemError systemError() const { return systemError_; }

 private:
  static constexpr std::size_t BufferSize = std::size_t{64} * 1024;
  FileHandle fd_;
  SystemError systemError_;
  std::string text_;
};

}  // namespace

int runCheck(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd) {
  // A closed pipe on standard output is a failed write to report, not a
  // reason to die.
  surviveFailedWrites();
  const ToolCommand command = readToolCommand(arguments, {"--strict", "--color="});
  switch (command.action) {
    case ToolCommand::Action::Run: break;
    case ToolCommand::Action::ShowUsage:
      return showToolUsage(outFd, errFd, ProgramName, Usage) ? Clean : Trouble;
    case ToolCommand::Action::ShowVersion:
      return showToolVersion(outFd, errFd, ProgramName) ? Clean : Trouble;
    case ToolCommand::Action::Refuse: return refuseToolCommand(errFd, ProgramName, command.refusal);
  }
  const bool strict = command.has("--strict");
  const std::string_view when = command.has("--color") ? command.valueOf("--color") : "auto";
  if (when != "auto" && when != "always" && when != "never") {
    return refuseToolCommand(
        errFd, ProgramName,
        "invalid value '" + std::string(when) + "' for --color: use auto, always or never");
  }
  // The terminal form: the lines under the findings, and colour.
  const bool onTerminal = isTerminal(outFd);
  const bool terminalForm = when == "always" || onTerminal;
  const char* noColor = std::getenv("NO_COLOR");  // NOLINT(concurrency-mt-unsafe): one thread
  const bool colourWanted =
      when == "always" || (when == "auto" && (noColor == nullptr || *noColor == '\0'));
  bool colour = terminalForm && colourWanted;
  // A terminal that cannot show colour gets none unless it is insisted on.
  if (colour && onTerminal && !enableTerminalColour(outFd) && when != "always") colour = false;

  const bool fromStandardInput = command.path != nullptr && command.path == StandardInputArgument;
  const char* path = command.path != nullptr ? command.path : DefinitionFileName;
  const std::string name = fromStandardInput ? "<stdin>" : path;

  Output out(outFd);
  const FindingSink sink = [&](const Finding& finding) {
    if (terminalForm) {
      out.write(findingView(name, finding, colour));
      return;
    }
    out.writeLine(name + ':' + std::to_string(finding.line) + ':' + std::to_string(finding.column) +
                  ": " + (finding.severity == Severity::Error ? "error: " : "warning: ") +
                  finding.message);
  };
  const DefinitionCheck check = fromStandardInput ? checkDefinitions(openStandardInput(), sink)
                                                  : checkDefinitionFile(path, sink);
  if (check.systemError) {
    static_cast<void>(out.flush());  // the findings so far; the read failure is what counts
    writeToolError(errFd, ProgramName, name + ": " + systemErrorText(check.systemError));
    return Trouble;
  }
  const std::string summary = counted(check.errorCount, "error", "errors") + ", " +
                              counted(check.warningCount, "warning", "warnings") +
                              "; vozavav would store " + counted(check.unitCount, "unit", "units") +
                              " in " + counted(check.categoryCount, "category", "categories");
  if (terminalForm) {
    out.write(summaryView(summary, colour));
  } else {
    out.writeLine(summary);
  }
  if (!out.flush()) {
    writeToolError(errFd, ProgramName,
                   std::string("cannot write the findings: ") + systemErrorText(out.systemError()));
    return Trouble;
  }
  if (check.errorCount > 0 || (strict && check.warningCount > 0)) return Faulty;
  return Clean;
}

}  // namespace vozavav
