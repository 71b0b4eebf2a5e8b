#include "dump_run.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "decimal_text.h"
#include "exit_status.h"
#include "system_io.h"
#include "table_dump.h"
#include "table_reader.h"
#include "tool_command.h"
#include "tool_output.h"

namespace vozavav {
namespace {

constexpr std::string_view ProgramName = "vozavav-dump";

constexpr std::string_view Usage =
    "Usage: vozavav-dump [OPTION]... [FILE]\n"
    "Print the unit table FILE (default vara.uni) as a definition file that\n"
    "vozavav turns back into the same table. With FILE -, read the standard input.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "      --         end the options: the next argument is FILE, even when it\n"
    "                 begins with -\n"
    "\n"
    "Exit status: 0 if the table was printed, 1 if it could not be read, is\n"
    "malformed or could not be printed, 2 for a wrong command line.\n";

}  // namespace

int runDump(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd) {
  // A closed pipe on standard output is a failed write to report, with exit
  // status 1, not a reason to die.
  surviveFailedWrites();
  const ToolCommand command = readToolCommand(arguments, {});
  if (const std::optional<int> answered =
          answerToolCommand(command, {ProgramName, Usage, ExitFailure}, outFd, errFd)) {
    return *answered;
  }
  const ToolFile file = toolFileOf(command.path, UnitTableFileName);
  const TableFileRead read =
      file.standardInput ? readUnitTable(openStandardInput()) : readUnitTableFile(file.path);
  if (read.systemError) {
    writeToolFileError(errFd, ProgramName, file.name, systemErrorText(read.systemError));
    return ExitFailure;
  }
  if (read.check.fault != TableFault::None) {
    writeToolFileError(errFd, ProgramName, file.name,
                       "not a unit table: record " + decimalText(read.check.recordNumber) + ": " +
                           read.check.reason);
    return ExitFailure;
  }
  // A table's definitions fit in the buffer: they are written in one go. A
  // terminal gets names it only shows, as ls shows file names; a pipe or a
  // file gets their bytes, which make the same table again.
  ToolOutput out(outFd);
  out.writeLines(dumpUnitTable(read.check.table,
                               isTerminal(outFd) ? NameBytes::Visible : NameBytes::AsStored));
  if (!out.flush()) {
    writeToolError(
        errFd, ProgramName,
        std::string("cannot write the definitions: ") + systemErrorText(out.systemError()));
    return ExitFailure;
  }
  return ExitSuccess;
}

}  // namespace vozavav
