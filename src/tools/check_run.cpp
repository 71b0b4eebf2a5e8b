#include "check_run.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "decimal.h"
#include "definition_check.h"
#include "definition_format.h"
#include "exit_status.h"
#include "finding_view.h"
#include "system_io.h"
#include "tool_command.h"
#include "tool_output.h"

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

// "1 error", "2 errors".
std::string counted(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

int runCheck(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd) {
  // A closed pipe on standard output is a failed write to report, not a
  // reason to die.
  surviveFailedWrites();
  const ToolCommand command = readToolCommand(arguments, {"--strict", "--color="});
  switch (command.action) {
    case ToolCommand::Action::Run: break;
    case ToolCommand::Action::ShowUsage:
      return showToolUsage(outFd, errFd, ProgramName, Usage) ? ExitSuccess : ExitTrouble;
    case ToolCommand::Action::ShowVersion:
      return showToolVersion(outFd, errFd, ProgramName) ? ExitSuccess : ExitTrouble;
    case ToolCommand::Action::Refuse: return refuseToolCommand(errFd, ProgramName, command.refusal);
  }
  const bool strict = command.has("--strict");
  const std::string_view when = command.has("--color") ? command.valueOf("--color") : "auto";
  if (when != "auto" && when != "always" && when != "never") {
    return refuseToolCommand(
        errFd, ProgramName,
        "invalid value '" + visibleText(when) + "' for --color: use auto, always or never");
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
  const std::string shownName = visibleText(name);  // in the plain form's lines

  ToolOutput out(outFd);
  const FindingSink sink = [&](const Finding& finding) {
    if (terminalForm) {
      out.writeLines(findingView(name, finding, colour));
      return;
    }
    out.writeLine({shownName, ":", Decimal(finding.line), ":", Decimal(finding.column), ": ",
                   finding.severity == Severity::Error ? "error: " : "warning: ", finding.message});
  };
  const DefinitionCheck check = fromStandardInput ? checkDefinitions(openStandardInput(), sink)
                                                  : checkDefinitionFile(path, sink);
  if (check.systemError) {
    static_cast<void>(out.flush());  // the findings so far; the read failure is what counts
    writeToolFileError(errFd, ProgramName, name, systemErrorText(check.systemError));
    return ExitTrouble;
  }
  const std::string summary = counted(check.errorCount, "error", "errors") + ", " +
                              counted(check.warningCount, "warning", "warnings") +
                              "; vozavav would store " + counted(check.unitCount, "unit", "units") +
                              " in " + counted(check.categoryCount, "category", "categories");
  if (terminalForm) {
    out.writeLines(summaryView(summary, colour));
  } else {
    out.writeLine(summary);
  }
  if (!out.flush()) {
    writeToolError(errFd, ProgramName,
                   std::string("cannot write the findings: ") + systemErrorText(out.systemError()));
    return ExitTrouble;
  }
  if (check.errorCount > 0 || (strict && check.warningCount > 0)) return ExitFaultsFound;
  return ExitSuccess;
}

}  // namespace vozavav
