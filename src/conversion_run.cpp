#include "conversion_run.h"

#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX SIGPIPE

#include <string_view>

#include "atomic_file.h"
#include "console.h"
#include "definition_file.h"
#include "system_io.h"
#include "unit_table.h"

namespace vozavav {
namespace {

enum class Failure { None, InputNotFound, OutputNotCreated, ReadFailed, WriteFailed };

std::string_view failureMessage(Failure failure) {
  switch (failure) {
    case Failure::None: break;
    case Failure::InputNotFound: return "Input file not found!";
    case Failure::OutputNotCreated: return "Error opening output file!";
    case Failure::ReadFailed: return "Error reading input file!";
    case Failure::WriteFailed: return "Error writing output file!";
  }
  return {};
}

void printBanner(Console& console) {
  console.writeLine("");
  console.writeLine("VOZAVAV 1.23");
  console.writeLine("");
  console.writeLine("Unit Conversion Setup for Vara");
  console.writeLine("");
}

// Reads every line into the table, reporting wrong lines, until the input
// ends or a limit is reached.
void readDefinitions(DefinitionReader& reader, UnitTable& table, Console& console) {
  long long lineNumber = 0;
  do {
    ++lineNumber;
    const std::string_view text = reader.readDefinitionLine();
    if (reader.readFailed()) return;  // the run fails; a cut line is not worth reporting
    const DefinitionLine line = classifyLine(text);
    if (line.kind == LineKind::Wrong)
      console.writeLine({"Wrong data in line ", Decimal(lineNumber)});
    switch (storeDefinition(table, line)) {
      case TableLimit::None: break;
      case TableLimit::Categories: console.writeLine("Too many categories!"); return;
      case TableLimit::Units: console.writeLine("Too many units!"); return;
    }
  } while (!reader.definitionFileAtEnd());
}

Failure convert(Console& console, DefinitionReader& reader, UnitTable& table) {
  console.writeLine("Input: UNITS.TXT");
  if (!reader.openDefinitionFile(DefinitionFileName)) return Failure::InputNotFound;

  console.writeLine("Output: VARA.UNI");
  AtomicFile tableFile;
  if (!tableFile.create(UnitTableFileName)) return Failure::OutputNotCreated;
  console.writeLine("");

  readDefinitions(reader, table, console);
  if (reader.readFailed()) return Failure::ReadFailed;  // tableFile discards itself

  TableBytes bytes;
  const std::size_t size = encodeUnitTable(table, bytes);
  if (!tableFile.commit(bytes.data(), size)) return Failure::WriteFailed;

  console.writeLine(
      {Decimal(table.unitCount), " units in ", Decimal(table.categoryCount), " categories"});
  console.writeLine("New file VARA.UNI written to disk");
  console.writeLine("Done.");
  return Failure::None;
}

}  // namespace

int runConversion(int consoleFd, int errorFd) {
  // A closed pipe on the console is a failed write to report, not a reason
  // to die before the table is in place.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));

  Console console(consoleFd);
  printBanner(console);
  DefinitionReader reader;
  UnitTable table;
  const Failure failure = convert(console, reader, table);
  const std::string_view message = failureMessage(failure);
  if (!message.empty()) console.writeLine(message);
  if (console.flush()) return failure == Failure::None ? 0 : 1;

  // The console is gone: say so, and why the run failed if it did, on the
  // error stream. If that fails too there is nowhere left to report it.
  Console errors(errorFd);
  errors.writeLine("Error writing to console!");
  if (!message.empty()) errors.writeLine(message);
  static_cast<void>(errors.flush());
  return 1;
}

}  // namespace vozavav
