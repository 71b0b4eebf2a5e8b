#include "check_run.h"

#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX SIGPIPE

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "definition_check.h"
#include "definition_file.h"
#include "system_io.h"

namespace vozavav {
namespace {

// What errno `number` means, for a message. The program is single-threaded,
// so strerror's shared buffer is safe to use.
std::string errorText(int number) {
  return std::strerror(number);  // NOLINT(concurrency-mt-unsafe)
}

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

// Writes a message line to the error stream. If even that fails there is
// nowhere left to report it, and the exit status already tells of a failure.
void writeError(int errFd, const std::string& message) {
  const std::string line = std::string(ProgramName) + ": " + message + "\n";
  static_cast<void>(writeAll(errFd, line.data(), line.size()));
}

int usageError(int errFd, const std::string& message) {
  writeError(errFd, message);
  static_cast<void>(writeAll(errFd, Usage.data(), Usage.size()));  // as writeError
  return Trouble;
}

// "1 error", "2 errors".
std::string counted(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Writes the findings and the summary line to `outFd`, in pieces of a bounded
// size. Returns false, with errno set, if a write fails.
bool printReport(int outFd, const char* path, const DefinitionCheck& check) {
  constexpr std::size_t PieceSize = 64 * 1024;
  std::string text;
  for (const Finding& finding : check.findings) {
    text += path;
    text += ':' + std::to_string(finding.line) + ':' + std::to_string(finding.column) + ": ";
    text += finding.severity == Severity::Error ? "error: " : "warning: ";
    text += finding.message;
    text += '\n';
    if (text.size() >= PieceSize) {
      if (!writeAll(outFd, text.data(), text.size())) return false;
      text.clear();
    }
  }
  text += counted(check.errorCount, "error", "errors") + ", " +
          counted(check.warningCount, "warning", "warnings") + "; vozavav would store " +
          counted(check.unitCount, "unit", "units") + " in " +
          counted(check.categoryCount, "category", "categories") + "\n";
  return writeAll(outFd, text.data(), text.size());
}

}  // namespace

int runCheck(int argumentCount, const char* const* arguments, int outFd, int errFd) {
  // A closed pipe on standard output is a failed write to report, not a
  // reason to die.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  const char* path = nullptr;
  bool strict = false;
  bool optionsEnded = false;
  for (int i = 0; i < argumentCount; ++i) {
    const std::string_view argument = arguments[i];
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      if (writeAll(outFd, Usage.data(), Usage.size())) return Clean;
      writeError(errFd, std::string("cannot write the usage: ") + errorText(errno));
      return Trouble;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--strict") {
      strict = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return usageError(errFd, "unknown option '" + std::string(argument) + "'");
    } else if (path != nullptr) {
      return usageError(errFd, "more than one file given");
    } else {
      path = arguments[i];
    }
  }
  if (path == nullptr) path = DefinitionFileName;

  const DefinitionCheck check = checkDefinitionFile(path);
  if (check.errorNumber != 0) {
    writeError(errFd, std::string(path) + ": " + errorText(check.errorNumber));
    return Trouble;
  }
  if (!printReport(outFd, path, check)) {
    writeError(errFd, std::string("cannot write the findings: ") + errorText(errno));
    return Trouble;
  }
  if (check.errorCount > 0 || (strict && check.warningCount > 0)) return Faulty;
  return Clean;
}

}  // namespace vozavav
