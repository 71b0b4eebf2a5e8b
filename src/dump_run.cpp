#include "dump_run.h"

#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX SIGPIPE

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "system_io.h"
#include "table_dump.h"
#include "table_reader.h"

namespace vozavav {
namespace {

// What errno `number` means, for a message. The program is single-threaded,
// so strerror's shared buffer is safe to use.
std::string errorText(int number) {
  return std::strerror(number);  // NOLINT(concurrency-mt-unsafe)
}

constexpr std::string_view ProgramName = "vozavav-dump";

constexpr std::string_view Usage =
    "Usage: vozavav-dump [FILE]\n"
    "Print the unit table FILE (default vara.uni) as a definition file that\n"
    "vozavav turns back into the same table.\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "Exit status: 0 if the table was printed, 1 if it could not be read, is\n"
    "malformed or could not be printed, 2 for a wrong command line.\n";

// Writes a message line to the error stream. If even that fails there is
// nowhere left to report it, and the exit status already tells of a failure.
void writeError(int errFd, const std::string& message) {
  const std::string line = std::string(ProgramName) + ": " + message + "\n";
  static_cast<void>(writeAll(errFd, line.data(), line.size()));
}

int usageError(int errFd, const std::string& message) {
  writeError(errFd, message);
  static_cast<void>(writeAll(errFd, Usage.data(), Usage.size()));  // as writeError
  return 2;
}

}  // namespace

int runDump(int argumentCount, const char* const* arguments, int outFd, int errFd) {
  // A closed pipe on standard output is a failed write to report, with exit
  // status 1, not a reason to die.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  const char* path = nullptr;
  bool optionsEnded = false;
  for (int i = 0; i < argumentCount; ++i) {
    const std::string_view argument = arguments[i];
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      if (writeAll(outFd, Usage.data(), Usage.size())) return 0;
      writeError(errFd, std::string("cannot write the usage: ") + errorText(errno));
      return 1;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return usageError(errFd, "unknown option '" + std::string(argument) + "'");
    } else if (path != nullptr) {
      return usageError(errFd, "more than one file given");
    } else {
      path = arguments[i];
    }
  }
  if (path == nullptr) path = UnitTableFileName;

  const TableFileRead read = readUnitTableFile(path);
  if (read.errorNumber != 0) {
    writeError(errFd, std::string(path) + ": " + errorText(read.errorNumber));
    return 1;
  }
  if (read.check.fault != TableFault::None) {
    writeError(errFd, std::string(path) + ": not a unit table: record " +
                          std::to_string(read.check.recordNumber) + ": " + read.check.reason);
    return 1;
  }
  const std::string text = dumpUnitTable(read.check.table);
  if (!writeAll(outFd, text.data(), text.size())) {
    writeError(errFd, std::string("cannot write the definitions: ") + errorText(errno));
    return 1;
  }
  return 0;
}

}  // namespace vozavav
