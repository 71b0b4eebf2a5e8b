/*
 * Checks unit definition files and prints their findings, a summary of each and an exit status.
 * runCheck parses the command line, turns its options into Settings, derives from those and the
 * output handle one Presentation, and then calls checkOneFile for each file in turn. The files
 * share one buffered output, so a failed write during one file stops the whole run. Findings are
 * written through a callback handed to the check, and the summary is built from the counts the
 * check returns.
 */
#include "check_run.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check_rules.h"
#include "console.h"
#include "decimal.h"
#include "definition_check.h"
#include "definition_format.h"
#include "exit_status.h"
#include "finding_view.h"
#include "system_io.h"
#include "tool_command.h"

namespace vozavav {
namespace {

constexpr std::string_view ProgramName = "vozavav-check";

constexpr std::string_view Usage =
    "Usage: vozavav-check [OPTION]... [FILE]...\n"
    "Read each definition FILE (default units.txt) as vozavav does, and say what is\n"
    "wrong with it, and where: FILE:LINE:COLUMN: error|warning: MESSAGE [KIND].\n"
    "Columns count bytes. With FILE -, read the standard input, named <stdin>.\n"
    "\n"
    "      --strict        fail on warnings as well as on errors\n"
    "      --ignore=KIND[,KIND]...\n"
    "                      neither show nor count warnings of these kinds\n"
    "      --color[=WHEN]  show each finding's line with a caret under the column,\n"
    "                      in colour: WHEN is auto (on a terminal, the default),\n"
    "                      always (the default of --color alone), or never (the\n"
    "                      lines on a terminal, uncoloured)\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "      --              end the options: the next arguments are FILEs, even when\n"
    "                      they begin with -\n"
    "\n"
    "NO_COLOR in the environment turns colour off, as --color=never does.\n"
    "The kinds of finding are listed in vozavav-check(1).\n"
    "\n"
    "Exit status: 0 if no error was found, 1 if one was (or, with --strict, a\n"
    "warning), 2 if a file could not be read or for a wrong command line; the\n"
    "highest of the files checked.\n";

// "1 error", "2 errors".
std::string counted(long long count, std::string_view one, std::string_view many) {
  // Only a count of exactly 1 takes the singular, so 0 gives "0 errors".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// What the command line asks for, besides the files.
struct Settings {
  bool strict = false;
  // May be a view of an option's text, so that text must outlive the settings.
  std::string_view colourWhen = "auto";
  CheckOptions check;
};

// Reads the options of `command` into `settings`. Returns what is wrong
// with them, or nothing.
std::string readSettings(const ToolCommand& command, Settings& settings) {
  // Options apply in the order given: a later --color replaces an earlier one, while the kinds of
  // several --ignore options add up.
  for (const ToolCommand::Option& option : command.given) {
    if (option.name == "--strict") {
      settings.strict = true;
    } else if (option.name == "--color") {
      // A bare --color means always, which differs from leaving the option out, where auto stays.
      settings.colourWhen = option.hasValue ? option.value : "always";
      if (settings.colourWhen != "auto" && settings.colourWhen != "always" &&
          settings.colourWhen != "never") {
        return "invalid value '" + std::string(option.value) +
               "' for --color: use auto, always or never";
      }
    } else if (option.name == "--ignore") {
      std::string_view names = option.value;
      // Takes one name per pass. For "a,b" the first pass finds the comma at 1, looks up "a" and
      // leaves "b"; the second finds no comma, takes the rest as the name and ends. An empty
      // piece, as after a trailing comma, is looked up like any other name.
      for (;;) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        const RuleDescription* rule = ruleNamed(name);
        if (rule == nullptr)
          return "unknown kind of finding '" + std::string(name) + "' for --ignore";
        if (rule->severity == Severity::Error) {
          return "'" + std::string(name) + "' is an error, which cannot be ignored";
        }
        settings.check.ignored.add(rule->rule);
        // This test must come before the prefix is removed: npos + 1 wraps round to 0, so nothing
        // would be removed and the last name would be read for ever.
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
      }
    }
  }
  return {};
}

// How the findings are shown.
struct Presentation {
  bool terminalForm = false;  // each finding with its line and a caret
  bool colour = false;
};

// The form and the colour are decided separately: "never" on a terminal still shows lines with
// carets, and "always" gives both even into a pipe or a file.
Presentation presentationFor(const Settings& settings, FileHandle outFd) {
  const std::string_view when = settings.colourWhen;
  const bool onTerminal = isTerminal(outFd);
  Presentation shown;
  shown.terminalForm = when == "always" || onTerminal;
  // Counts only under auto, and an empty value is the same as an unset one.
  const char* noColor = std::getenv("NO_COLOR");  // NOLINT(concurrency-mt-unsafe): one thread
  const bool colourWanted =
      when == "always" || (when == "auto" && (noColor == nullptr || *noColor == '\0'));
  shown.colour = shown.terminalForm && colourWanted;
  // A terminal that cannot show colour gets none unless it is insisted on.
  if (shown.colour && onTerminal && !enableTerminalColour(outFd) && when != "always") {
    // Under "always" this is not reached, yet the terminal has still been asked to enable colour,
    // because that call stands before the test of the setting.
    shown.colour = false;
  }
  return shown;
}

// The summary line of one file's check.
std::string summaryOf(const DefinitionCheck& check) {
  return counted(check.errorCount, "error", "errors") + ", " +
         counted(check.warningCount, "warning", "warnings") + "; vozavav would store " +
         counted(check.unitCount, "unit", "units") + " in " +
         counted(check.categoryCount, "category", "categories");
}

// Checks the file given as `argument` (nullptr for units.txt) and prints
// its findings and summary to `out`. Returns the exit status of that file
// alone; a failed read is told on `errFd`.
int checkOneFile(const char* argument, const Settings& settings, const Presentation& shown,
                 ToolOutput& out, FileHandle errFd) {
  // The null test comes first, since a null pointer must not be compared as text.
  const bool fromStandardInput = argument != nullptr && argument == StandardInputArgument;
  const char* path = argument != nullptr ? argument : DefinitionFileName;
  const std::string name = fromStandardInput ? "<stdin>" : path;

  // Captures the locals by reference, so it must not be used after this function returns.
  const FindingSink sink = [&](const Finding& finding) {
    if (shown.terminalForm) {
      out.writeLines(findingView(name, finding, shown.colour));
      return;
    }
    out.writeLine({name, ":", Decimal(finding.line), ":", Decimal(finding.column), ": ",
                   finding.severity == Severity::Error ? "error: " : "warning: ", finding.message,
                   " [", describeRule(finding.rule).name, "]"});
  };
  const DefinitionCheck check = fromStandardInput
                                    ? checkDefinitions(openStandardInput(), sink, settings.check)
                                    : checkDefinitionFile(path, sink, settings.check);
  if (check.systemError) {
    // The findings so far first; the read failure is what counts.
    static_cast<void>(out.flush());
    // No summary follows, and this status outranks whatever findings were already shown.
    writeToolError(errFd, ProgramName, name + ": " + systemErrorText(check.systemError));
    return ExitTrouble;
  }
  const std::string summary = summaryOf(check);
  if (shown.terminalForm) {
    out.writeLines(summaryView(summary, shown.colour));
  } else {
    out.writeLine(summary);
  }
  // With no errors and 2 warnings the file passes, unless --strict is set.
  if (check.errorCount > 0 || (settings.strict && check.warningCount > 0)) return ExitFaultsFound;
  return ExitSuccess;
}

}  // namespace

int runCheck(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd) {
  // A closed pipe on standard output is a failed write to report, not a
  // reason to die.
  surviveFailedWrites();
  const ToolCommand command =
      readToolCommand(arguments, {"--strict", "--color[=]", "--ignore="}, FileArguments::Many);
  // Help and version return before the option values are examined, so a bad --color value does not
  // matter to them.
  switch (command.action) {
    case ToolCommand::Action::Run: break;
    case ToolCommand::Action::ShowUsage:
      return showToolUsage(outFd, errFd, ProgramName, Usage) ? ExitSuccess : ExitTrouble;
    case ToolCommand::Action::ShowVersion:
      return showToolVersion(outFd, errFd, ProgramName) ? ExitSuccess : ExitTrouble;
    case ToolCommand::Action::Refuse: return refuseToolCommand(errFd, ProgramName, command.refusal);
  }
  Settings settings;
  const std::string refusal = readSettings(command, settings);
  // A wrong option value ends the run here, before any file is opened.
  if (!refusal.empty()) return refuseToolCommand(errFd, ProgramName, refusal);
  const Presentation shown = presentationFor(settings, outFd);

  std::vector<const char*> files = command.paths;
  // The null entry stands for the default file, so a run without file names still checks one.
  if (files.empty()) files.push_back(nullptr);
  ToolOutput out(outFd);
  int status = ExitSuccess;
  for (const char* file : files) {
    // Keeps the highest status, which relies on the exit codes rising with gravity: files ending
    // in 0, 2 and 1 give 2.
    status = std::max(status, checkOneFile(file, settings, shown, out, errFd));
    // Once the output has failed, further findings could not be shown, so the remaining files are
    // skipped.
    if (out.systemError()) break;
  }
  // Text may still be buffered after the last file, so the status is final only after this flush.
  // A failure replaces even a status of faults found, as the reader may not have seen them all.
  if (!out.flush()) {
    writeToolError(errFd, ProgramName,
                   std::string("cannot write the findings: ") + systemErrorText(out.systemError()));
    return ExitTrouble;
  }
  return status;
}

}  // namespace vozavav
