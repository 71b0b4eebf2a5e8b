#include "check_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atomic_file.h"
#include "check_rules.h"
#include "console.h"
#include "decimal_text.h"
#include "definition_check.h"
#include "definition_format.h"
#include "definition_patch.h"
#include "exit_status.h"
#include "finding_view.h"
#include "lsp_server.h"
#include "sarif_log.h"
#include "system_io.h"
#include "tool_command.h"
#include "tool_output.h"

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
    "      --format=FORMAT text (the default) or sarif: one SARIF 2.1.0 log\n"
    "      --diff          print the fixes as a unified diff, and nothing else\n"
    "      --fix           make the fixes in each FILE, then check it\n"
    "      --lsp           be a language server for an editor: the Language Server\n"
    "                      Protocol on the standard input and output, alone\n"
    "      --color[=WHEN]  show each finding's line with a caret under the column,\n"
    "                      in colour: WHEN is auto (on a terminal, the default),\n"
    "                      always (the default of --color alone), or never (the\n"
    "                      lines on a terminal, uncoloured)\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "      --              end the options: the next arguments are FILEs, even when\n"
    "                      they begin with -\n"
    "\n"
    "A comment line '; vozavav-check: ignore KIND[,KIND]...' silences those warnings\n"
    "on the next line, '; vozavav-check: ignore-file KIND[,KIND]...' in the file.\n"
    "NO_COLOR in the environment turns colour off, as --color=never does.\n"
    "The kinds of finding are listed in vozavav-check(1).\n"
    "\n"
    "Exit status: 0 if no error was found, 1 if one was (or, with --strict, a\n"
    "warning), 2 if a file could not be read or fixed or for a wrong command line;\n"
    "the highest of the files checked. With --diff: 0 if there is nothing to fix,\n"
    "1 if a diff was printed, 2 on trouble.\n";

// "1 error", "2 errors".
std::string counted(long long count, std::string_view one, std::string_view many) {
  return decimalText(count) + " " + std::string(count == 1 ? one : many);
}

// What the command line asks for, besides the files.
struct Settings {
  enum class Mode { Check, Diff, Fix };
  enum class Format { Text, Sarif };
  Mode mode = Mode::Check;
  Format format = Format::Text;
  bool strict = false;
  // When the findings are coloured, as --color asks: auto (on a terminal,
  // unless NO_COLOR says otherwise), always or never.
  enum class Colour { Auto, Always, Never };
  bool colourGiven = false;
  Colour colour = Colour::Auto;
  CheckOptions check;
};

// Reads the value of --ignore, `names` separated by commas, into `ignored`.
// Returns what is wrong with it, or nothing.
std::string readIgnored(std::string_view names, RuleSet& ignored) {
  for (;;) {
    const std::size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    const RuleDescription* rule = ruleNamed(name);
    if (rule == nullptr) return "unknown kind of finding '" + visibleText(name) + "' for --ignore";
    if (rule->severity == Severity::Error) {
      return "'" + std::string(name) + "' is an error, which cannot be ignored";
    }
    ignored.add(rule->rule);
    if (comma == std::string_view::npos) return {};
    names.remove_prefix(comma + 1);
  }
}

// Reads --diff or --fix, asking for `mode`, into `settings`. Returns what is
// wrong with it, or nothing.
std::string readMode(Settings::Mode mode, Settings& settings) {
  if (settings.mode != Settings::Mode::Check && settings.mode != mode) {
    return "--diff and --fix cannot be given together";
  }
  settings.mode = mode;
  return {};
}

// Reads the value of --format into `settings`. Returns what is wrong with
// it, or nothing.
std::string readFormat(std::string_view value, Settings& settings) {
  if (value != "text" && value != "sarif") {
    return "invalid value '" + visibleText(value) + "' for --format: use text or sarif";
  }
  settings.format = value == "sarif" ? Settings::Format::Sarif : Settings::Format::Text;
  return {};
}

// Reads --color, with its value if it has one, into `settings`. Returns
// what is wrong with it, or nothing.
std::string readColour(const ToolCommand::Option& option, Settings& settings) {
  settings.colourGiven = true;
  const std::string_view when = option.hasValue ? option.value : "always";
  if (when == "auto") {
    settings.colour = Settings::Colour::Auto;
  } else if (when == "always") {
    settings.colour = Settings::Colour::Always;
  } else if (when == "never") {
    settings.colour = Settings::Colour::Never;
  } else {
    return "invalid value '" + visibleText(option.value) +
           "' for --color: use auto, always or never";
  }
  return {};
}

// Reads one option of the command line into `settings`. Returns what is
// wrong with it, or nothing.
std::string readOption(const ToolCommand::Option& option, Settings& settings) {
  if (option.name == "--strict") {
    settings.strict = true;
  } else if (option.name == "--diff" || option.name == "--fix") {
    return readMode(option.name == "--diff" ? Settings::Mode::Diff : Settings::Mode::Fix, settings);
  } else if (option.name == "--format") {
    return readFormat(option.value, settings);
  } else if (option.name == "--color") {
    return readColour(option, settings);
  } else if (option.name == "--ignore") {
    return readIgnored(option.value, settings.check.ignored);
  }
  return {};
}

// What is wrong with the options of `settings` taken together: one that has
// no effect beside another. Returns it, or nothing.
std::string refusalOfCombination(const Settings& settings) {
  if (settings.mode == Settings::Mode::Diff && settings.strict) {
    return "--strict has no effect with --diff";
  }
  if (settings.mode == Settings::Mode::Diff && settings.colourGiven) {
    return "--color has no effect with --diff";
  }
  if (settings.mode == Settings::Mode::Diff && settings.format == Settings::Format::Sarif) {
    return "--format=sarif has no effect with --diff, which prints only the diff";
  }
  if (settings.format == Settings::Format::Sarif && settings.colourGiven) {
    return "--color has no effect with --format=sarif";
  }
  return {};
}

// Reads the options of `command` into `settings`, then checks them taken
// together. Returns what is wrong with them, or nothing.
std::string readSettings(const ToolCommand& command, Settings& settings) {
  for (const ToolCommand::Option& option : command.given) {
    std::string wrong = readOption(option, settings);
    if (!wrong.empty()) return wrong;
  }
  return refusalOfCombination(settings);
}

// The files that the command line names, in order, or nullptr alone for
// the default, units.txt.
std::vector<const char*> filesOf(const ToolCommand& command) {
  if (command.paths.empty()) return {nullptr};
  return command.paths;
}

// What is wrong with `files` for `settings`, or nothing.
std::string refusalOfFiles(const std::vector<const char*>& files, const Settings& settings) {
  if (settings.mode == Settings::Mode::Check) return {};
  const bool standardInput = std::any_of(files.begin(), files.end(), [](const char* file) {
    return toolFileOf(file, DefinitionFileName).standardInput;
  });
  if (!standardInput) return {};
  return settings.mode == Settings::Mode::Fix
             ? "--fix needs a file: the standard input cannot be replaced"
             : "--diff needs a file: the standard input can be read only once";
}

// How the findings are shown.
struct Presentation {
  bool terminalForm = false;  // each finding with its line and a caret
  bool colour = false;
};

Presentation presentationFor(const Settings& settings, FileHandle outFd) {
  const bool always = settings.colour == Settings::Colour::Always;
  const bool onTerminal = isTerminal(outFd);
  Presentation shown;
  shown.terminalForm = always || onTerminal;
  const char* noColor = std::getenv("NO_COLOR");  // NOLINT(concurrency-mt-unsafe): one thread
  const bool colourWanted = always || (settings.colour == Settings::Colour::Auto &&
                                       (noColor == nullptr || *noColor == '\0'));
  shown.colour = shown.terminalForm && colourWanted;
  // A terminal that cannot show colour gets none unless it is insisted on.
  if (shown.colour && onTerminal && !enableTerminalColour(outFd) && !always) {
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

// Reads the whole of the file open as `fd` (negative if it could not be
// opened, with lastSystemError() set) into `bytes`, and closes it. Returns
// why it cannot be read, or no error.
SystemError readWholeFile(FileHandle fd, std::string& bytes) {
  if (fd < 0) return lastSystemError();
  constexpr std::size_t Chunk = std::size_t{64} * 1024;
  for (;;) {
    const std::size_t size = bytes.size();
    bytes.resize(size + Chunk);
    const std::ptrdiff_t count = readSome(fd, bytes.data() + size, Chunk);
    if (count < 0) {
      const SystemError error = lastSystemError();
      closeQuietly(fd);  // only read from; the failed read is what counts
      return error;
    }
    bytes.resize(size + static_cast<std::size_t>(count));
    if (count == 0) break;
  }
  closeQuietly(fd);  // only read from
  return SystemError();
}

// The checker's run over its files: where and how it writes, and what it
// does to each file.
class CheckRun {
 public:
  CheckRun(const Settings& settings, FileHandle outFd, FileHandle errFd)
      : settings_(settings), out_(outFd), errFd_(errFd) {
    if (settings.format == Settings::Format::Sarif) {
      sarif_.emplace(out_);
    } else if (settings.mode != Settings::Mode::Diff) {
      shown_ = presentationFor(settings, outFd);
    } else {
      diffEscaped_ = isTerminal(outFd);  // a pipe or a file gets the bytes, for patch(1)
    }
  }

  // Does to each of `files` (nullptr for units.txt) what the settings ask
  // for, until the output fails. Returns the highest exit status of the files.
  int runFiles(const std::vector<const char*>& files) {
    switch (settings_.mode) {
      case Settings::Mode::Check: break;
      case Settings::Mode::Diff: return diffEach(files);
      case Settings::Mode::Fix: return fixEach(files);
    }
    return checkEach(files, ExitSuccess);
  }

  // Ends the output with `status`, the run's exit status so far. Returns
  // false, with a message, if the output could not all be written.
  bool finish(int status) {
    if (sarif_) sarif_->end(status);
    if (out_.flush()) return true;
    const char* what = settings_.mode == Settings::Mode::Diff ? "the diff" : "the findings";
    writeToolError(
        errFd_, ProgramName,
        std::string("cannot write ") + what + ": " + systemErrorText(out_.systemError()));
    return false;
  }

 private:
  // Begins the log, then checks each of `files` until the output fails.
  // Returns the highest of `status` and the files' exit statuses.
  int checkEach(const std::vector<const char*>& files, int status) {
    if (sarif_) sarif_->begin();
    for (const char* file : files) {
      status = std::max(status, checkFile(file));
      if (outputFailed()) break;
    }
    return status;
  }

  // Prints the diff of each of `files` until the output fails. Returns the
  // highest of their exit statuses.
  int diffEach(const std::vector<const char*>& files) {
    int status = ExitSuccess;
    for (const char* file : files) {
      status = std::max(status, diffFile(file));
      if (outputFailed()) break;
    }
    return status;
  }

  // Begins the log, then fixes each of `files` and checks what it then
  // holds, as a plain run checks a file, until the output fails; a file
  // that could not be fixed is not checked, and the files after a failed
  // output are still fixed. Returns the highest of their exit statuses.
  int fixEach(const std::vector<const char*>& files) {
    if (sarif_) sarif_->begin();
    int status = ExitSuccess;
    for (const char* file : files) {
      std::string bytes;
      const int fixStatus = fixFile(file, bytes);
      status = std::max(status, fixStatus);
      if (fixStatus == ExitSuccess && !outputFailed())
        status = std::max(status, checkFile(file, &bytes));
    }
    return status;
  }

  // Checks the file given as `argument` (nullptr for units.txt), or, with
  // `bytes`, what it holds, as already read, and prints its findings and
  // summary. Returns the exit status of that file alone.
  int checkFile(const char* argument, const std::string* bytes = nullptr) {
    const ToolFile file = toolFileOf(argument, DefinitionFileName);
    const std::string shownName = visibleText(file.name);  // in the plain form's lines
    if (sarif_) sarif_->startFile(file.path);
    const FindingSink sink = [&](const Finding& finding) {
      showFinding(file.name, shownName, finding);
    };
    const DefinitionCheck check = checkOf(file, bytes, sink);
    if (check.systemError) {
      // The findings so far first; the read failure is what counts.
      static_cast<void>(out_.flush());
      fail(shownName + ": " + systemErrorText(check.systemError));
      return ExitTrouble;
    }
    if (sarif_) {
      sarif_->fileChecked(check);
    } else if (shown_.terminalForm) {
      out_.writeLines(summaryView(summaryOf(check), shown_.colour));
    } else {
      out_.writeLine(summaryOf(check));
    }
    const bool failed = check.errorCount > 0 || (settings_.strict && check.warningCount > 0);
    return failed ? ExitFaultsFound : ExitSuccess;
  }

  // The check of `file`, or of `bytes`, what it holds, if there are any,
  // its findings passed to `sink`.
  DefinitionCheck checkOf(const ToolFile& file, const std::string* bytes,
                          const FindingSink& sink) const {
    if (bytes != nullptr) return checkDefinitionBytes(*bytes, sink, settings_.check);
    if (file.standardInput) return checkDefinitions(openStandardInput(), sink, settings_.check);
    return checkDefinitionFile(file.path, sink, settings_.check);
  }

  // Prints the diff of the fixes of the file given as `argument` (nullptr
  // for units.txt; never "-", which the command refuses with --diff).
  // Returns 1 if it printed one, 0 if there is nothing to fix, 2 if the file
  // cannot be read.
  int diffFile(const char* argument) {
    const char* path = toolFileOf(argument, DefinitionFileName).path;
    FixCollector fixes;
    std::string bytes;
    if (!gatherFixes(path, openForReading(path), fixes, bytes)) return ExitTrouble;
    if (fixes.empty()) return ExitSuccess;
    const std::optional<std::string> diff = fixesAsDiff(path, bytes, fixes.lines());
    if (!diff) return failChanged(path);
    out_.writeLines(diffEscaped_ ? visibleDiff(*diff) : *diff);
    return ExitFaultsFound;
  }

  // Makes the fixes of the file given as `argument` (nullptr for units.txt;
  // never "-", which the command refuses with --fix) in place, replacing it
  // as the converter replaces its table; a file with nothing to fix is left
  // as it is. The file is found once, and read and replaced by its name in
  // the directory found, so that the bytes fixed are those of the file
  // replaced; `bytes` gets what it then holds. Returns 0, or 2 if the file
  // cannot be read or replaced.
  int fixFile(const char* argument, std::string& bytes) {
    const char* path = toolFileOf(argument, DefinitionFileName).path;
    if (sarif_) sarif_->startFile(path);
    AtomicFile file;
    // A file that cannot be found cannot be read: it is told so.
    if (!file.locate(path)) return failReading(path, file.error().systemError);
    FixCollector fixes;
    if (!gatherFixes(path, file.openTargetForReading(), fixes, bytes)) return ExitTrouble;
    if (fixes.empty()) return ExitSuccess;
    std::optional<std::string> fixed = applyFixes(bytes, fixes.lines());
    if (!fixed) return failChanged(path);
    const bool replaced = file.create() && file.commit({*fixed});
    tellNotes(file);
    if (replaced) {
      bytes = std::move(*fixed);
      return ExitSuccess;
    }
    const FileError& error = file.error();
    const std::string reason = systemErrorText(error.systemError);
    fail(error.creatingTemporaryFile
             ? "cannot create a temporary file in " + visibleText(error.path) + ": " + reason
             : visibleText(error.path) + ": " + reason);
    return ExitTrouble;
  }

  // Tells on the error stream what the replacement of a file could not keep
  // of it, if it was replaced; the fix still succeeds.
  void tellNotes(const AtomicFile& file) const {
    const ReplacementNotes notes = file.notes();
    if (notes.ownerNotKept) {
      writeToolError(errFd_, ProgramName,
                     "cannot keep the owner of " + visibleText(file.path()) + ": " +
                         systemErrorText(notes.ownerNotKept));
    }
    if (notes.accessListNotKept) {
      writeToolError(errFd_, ProgramName,
                     "cannot keep the access control list of " + visibleText(file.path()) +
                         ", which is now open to its owner alone: " +
                         systemErrorText(notes.accessListNotKept));
    }
  }

  bool outputFailed() const { return static_cast<bool>(out_.systemError()); }

  // `name` is the file's name, and `shownName` the same as visibleText()
  // shows it.
  void showFinding(std::string_view name, const std::string& shownName, const Finding& finding) {
    if (sarif_) {
      sarif_->result(finding);
    } else if (shown_.terminalForm) {
      out_.writeLines(findingView(name, finding, shown_.colour));
    } else {
      out_.writeLine(findingHeadline(shownName, finding, false));
    }
  }

  // Tells on the error stream, and in the log, why a file failed; any file
  // name in `message` is shown as visibleText() shows it.
  void fail(const std::string& message) {
    writeToolError(errFd_, ProgramName, message);
    if (sarif_) sarif_->fileFailed(message);
  }

  int failChanged(const char* path) {
    fail(visibleText(path) + ": the file changed while it was checked; nothing is fixed");
    return ExitTrouble;
  }

  // Reads the whole of the file at `path`, open as `fd` (negative if it
  // could not be opened), into `bytes`, closes it, and gathers the fixes of
  // those bytes. Returns false, having told why, if the file cannot be read.
  bool gatherFixes(const char* path, FileHandle fd, FixCollector& fixes, std::string& bytes) {
    SystemError error = readWholeFile(fd, bytes);
    if (!error) {
      error = checkDefinitionBytes(
                  bytes, [&](const Finding& finding) { fixes.add(finding); }, settings_.check)
                  .systemError;
    }
    if (!error) return true;
    failReading(path, error);
    return false;
  }

  // Tells why the file at `path` cannot be read. Returns the exit status.
  int failReading(const char* path, SystemError error) {
    fail(visibleText(path) + ": " + systemErrorText(error));
    return ExitTrouble;
  }

  const Settings& settings_;
  ToolOutput out_;
  FileHandle errFd_;
  Presentation shown_;
  bool diffEscaped_ = false;  // the diff is shown as visibleDiff() shows it
  std::optional<SarifLog> sarif_;
};

}  // namespace

int runCheck(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd) {
  // A closed pipe on standard output is a failed write to report, not a
  // reason to die.
  surviveFailedWrites();
  const ToolCommand command = readToolCommand(
      arguments, {"--strict", "--color[=]", "--ignore=", "--format=", "--diff", "--fix", "--lsp"},
      FileArguments::Many);
  if (const std::optional<int> answered =
          answerToolCommand(command, {ProgramName, Usage, ExitTrouble}, outFd, errFd)) {
    return *answered;
  }
  if (std::any_of(command.given.begin(), command.given.end(),
                  [](const ToolCommand::Option& option) { return option.name == "--lsp"; })) {
    if (command.given.size() > 1 || !command.paths.empty()) {
      return refuseToolCommand(errFd, ProgramName, "--lsp takes no other option and no file");
    }
    return runLanguageServer(openStandardInput(), outFd, errFd);
  }
  Settings settings;
  const std::vector<const char*> files = filesOf(command);
  std::string refusal = readSettings(command, settings);
  if (refusal.empty()) refusal = refusalOfFiles(files, settings);
  if (!refusal.empty()) return refuseToolCommand(errFd, ProgramName, refusal);

  CheckRun run(settings, outFd, errFd);
  const int status = run.runFiles(files);
  return run.finish(status) ? status : ExitTrouble;
}

}  // namespace vozavav
