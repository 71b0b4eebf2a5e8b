#include "dump_run.h"

#include <string>
#include <string_view>
#include <vector>

#include "system_io.h"
#include "table_dump.h"
#include "table_reader.h"

namespace vozavav {
namespace {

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
void writeError(FileHandle errFd, const std::string& message) {
  const std::string line = std::string(ProgramName) + ": " + message + "\n";
  static_cast<void>(writeAll(errFd, line.data(), line.size()));
}

int usageError(FileHandle errFd, const std::string& message) {
  writeError(errFd, message);
  static_cast<void>(writeAll(errFd, Usage.data(), Usage.size()));  // as writeError
  return 2;
}

}  // namespace

int runDump(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd) {
  // A closed pipe on standard output is a failed write to report, with exit
  // status 1, not a reason to die.
  surviveFailedWrites();
  const char* path = nullptr;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      if (writeAll(outFd, Usage.data(), Usage.size())) return 0;
      writeError(errFd,
                 std::string("cannot write the usage: ") + systemErrorText(lastSystemError()));
      return 1;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return usageError(errFd, "unknown option '" + std::string(argument) + "'");
    } else if (path != nullptr) {
      return usageError(errFd, "more than one file given");
    } else {
      path = argument.c_str();
    }
  }
  if (path == nullptr) path = UnitTableFileName;

  const TableFileRead read = readUnitTableFile(path);
  if (read.errorNumber != 0) {
    writeError(errFd, std::string(path) + ": " + systemErrorText(read.errorNumber));
    return 1;
  }
  if (read.check.fault != TableFault::None) {
    writeError(errFd, std::string(path) + ": not a unit table: record " +
                          std::to_string(read.check.recordNumber) + ": " + read.check.reason);
    return 1;
  }
  const std::string text = dumpUnitTable(read.check.table);
  if (!writeAll(outFd, text.data(), text.size())) {
    writeError(errFd,
               std::string("cannot write the definitions: ") + systemErrorText(lastSystemError()));
    return 1;
  }
  return 0;
}

}  // namespace vozavav
