#include "convert_run.h"

#include <initializer_list>
#include <string_view>

#include "atomic_file.h"
#include "console.h"
#include "decimal.h"
#include "definition_loader.h"
#include "definition_reader.h"
#include "exit_status.h"
#include "help_or_version.h"
#include "system_io.h"
#include "unit_table.h"
#include "version.h"

namespace vozavav {
namespace {

enum class Failure { None, InputNotFound, OutputNotCreated, ReadFailed, WriteFailed };

// How a run failed, and on which file and why.
struct RunFailure {
  Failure kind = Failure::None;
  const FileError* error = nullptr;  // with a failure
};

// The run's state, in static storage, at namespace scope so that none needs
// a guard: the reader's 128 KiB block and the console's buffers, which on
// the stack would have every page of their frame touched on entry (stack
// clash protection probes them) however little of them a run uses, and the
// paths the table's replacement and a failure keep. In static storage a page
// is touched only when the run reaches it. The table is on the stack, since
// a typical run fills it.
ConsoleBuffer transcript;
ConsoleBuffer errorLines;
DefinitionReader reader;
AtomicFile tableFile;
FileError inputError;  // the definition file's, when it fails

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
  // The banner is part of the transcript, which stays the same byte for
  // byte from release to release: its "1.23" is not projectVersion() and
  // must not change when the version does.
  console.writeLine("VOZAVAV 1.23");
  console.writeLine("");
  console.writeLine("Unit Conversion Setup for Vara");
  console.writeLine("");
}

// Reports what the converter tells of each line: a wrong line, or the limit
// that ends the reading.
class LineReport {
 public:
  explicit LineReport(Console& console) : console_(console) {}

  void onLine(const LoadedLine& line) {
    if (line.definition.kind == LineKind::Wrong)
      console_.writeLine({"Wrong data in line ", Decimal(line.number)});
    switch (line.limit) {
      case TableLimit::None: break;
      case TableLimit::Categories: console_.writeLine("Too many categories!"); break;
      case TableLimit::Units: console_.writeLine("Too many units!"); break;
    }
  }
  void onLineFollows() {}

 private:
  Console& console_;
};

// Reads every line into the table, reporting wrong lines, until the input
// ends or a limit is reached.
void readDefinitions(DefinitionReader& definitions, UnitTable& table, Console& console) {
  LineReport report(console);
  static_cast<void>(forEachDefinition(definitions, table, IgnoredLines::MayBePassedOver, report));
}

// The failure of the definition file, as `kind`, for `error`.
RunFailure failOnInput(Failure kind, SystemError error) {
  inputError.systemError = error;
  static_cast<void>(inputError.path.assign(DefinitionFileName));
  inputError.creatingTemporaryFile = false;
  return {kind, &inputError};
}

// Runs the conversion, and returns how it failed, if it did.
RunFailure convert(Console& console, UnitTable& table) {
  console.writeLine("Input: UNITS.TXT");
  if (!reader.openDefinitionFile(DefinitionFileName)) {
    return failOnInput(Failure::InputNotFound, lastSystemError());
  }

  console.writeLine("Output: VARA.UNI");
  if (!tableFile.create(UnitTableFileName)) return {Failure::OutputNotCreated, &tableFile.error()};
  console.writeLine("");

  readDefinitions(reader, table, console);
  if (reader.readFailed()) {
    tableFile.discard();
    return failOnInput(Failure::ReadFailed, reader.systemError());
  }

  const UnitTable::FileBytes bytes = table.fileBytes();
  if (!tableFile.commit({bytes.categories, bytes.units})) {
    return {Failure::WriteFailed, &tableFile.error()};
  }

  console.writeLine(
      {Decimal(table.unitCount), " units in ", Decimal(table.categoryCount), " categories"});
  console.writeLine("New file VARA.UNI written to disk");
  console.writeLine("Done.");
  return {};
}

// Writes `pieces` to `consoleFd` in one go, as the answer to --help or
// --version (`what`: "usage" or "version"). Returns the exit status: 1, with
// a line on `errorFd` saying why, if it cannot be written.
int answer(FileHandle consoleFd, FileHandle errorFd, std::string_view what,
           std::initializer_list<std::string_view> pieces) {
  surviveFailedWrites();
  static FixedText<2048> text;
  static_cast<void>(text.assign(pieces));  // the texts fit
  if (writeAll(consoleFd, text.c_str(), text.size())) return ExitSuccess;
  const SystemError error = lastSystemError();  // before anything else can change it
  static_cast<void>(
      text.assign({"vozavav: cannot write the ", what, ": ", describeSystemError(error), "\n"}));
  static_cast<void>(writeAll(errorFd, text.c_str(), text.size()));  // nowhere left to report it
  return ExitFailure;
}

// Writes the line that says why the run failed: the file, or the directory
// where no temporary file could be made, and the system's reason. The path
// may be a link's target, any bytes at all: it is shown escaped.
void writeReason(Console& errors, const FileError& error) {
  const std::string_view reason = describeSystemError(error.systemError);
  errors.write(error.creatingTemporaryFile ? "vozavav: cannot create a temporary file in "
                                           : "vozavav: ");
  errors.writeVisible(error.path);
  errors.writeLine({": ", reason});
}

// Writes a line for each thing the replacement of the table at `path`
// could not keep of the old one (`notes`); the run still succeeds.
void writeNotes(Console& errors, const ReplacementNotes& notes, std::string_view path) {
  if (notes.ownerNotKept) {
    errors.write("vozavav: cannot keep the owner of ");
    errors.writeVisible(path);
    errors.writeLine({": ", describeSystemError(notes.ownerNotKept)});
  }
  if (notes.accessListNotKept) {
    errors.write("vozavav: cannot keep the access control list of ");
    errors.writeVisible(path);
    errors.writeLine(
        {", which is now open to its owner alone: ", describeSystemError(notes.accessListNotKept)});
  }
}

}  // namespace

int convertInCurrentDirectory(FileHandle consoleFd, FileHandle errorFd) {
  // A closed pipe on the console is a failed write to report, not a reason
  // to die before the table is in place; so is a file size limit reached.
  surviveFailedWrites();

  Console console(consoleFd, transcript);
  printBanner(console);
  UnitTable table;
  const RunFailure failure = convert(console, table);
  const std::string_view message = failureMessage(failure.kind);
  if (!message.empty()) console.writeLine(message);
  const bool consoleWritten = console.flush();
  const bool succeeded = consoleWritten && failure.kind == Failure::None;
  const ReplacementNotes notes = tableFile.notes();
  if (succeeded && !notes.any()) return ExitSuccess;

  // On the error stream: that the console is gone, with the message it
  // missed, what the new table could not keep of the old one, and why the
  // run failed if it did. If that fails too there is nowhere left to
  // report it.
  Console errors(errorFd, errorLines);
  if (!consoleWritten) {
    errors.writeLine("Error writing to console!");
    if (!message.empty()) errors.writeLine(message);
  }
  writeNotes(errors, notes, tableFile.path());
  if (failure.error != nullptr) writeReason(errors, *failure.error);
  static_cast<void>(errors.flush());
  return succeeded ? ExitSuccess : ExitFailure;
}

int runConverter(int argc, const char* const* argv, FileHandle consoleFd, FileHandle errorFd) {
  constexpr std::string_view Usage =
      "Usage: vozavav\n"
      "Convert the unit definitions in units.txt, in the current directory, into\n"
      "the unit table vara.uni there, replacing any older one, and tell how it went.\n"
      "\n"
      "  -h, --help     print this help and exit, reading and writing no file\n"
      "                 (also /?)\n"
      "      --version  print the version and exit, reading and writing no file\n"
      "\n"
      "Each option works only as the one argument. vozavav takes no others: any\n"
      "other arguments are ignored, with a line on standard error that says so,\n"
      "and the conversion runs.\n"
      "\n"
      "Exit status: 0 if vara.uni was written and the whole transcript shown,\n"
      "1 otherwise.\n";
  switch (helpOrVersion(argc, argv)) {
    case HelpOrVersion::Neither: break;
    case HelpOrVersion::Help: return answer(consoleFd, errorFd, "usage", {Usage});
    case HelpOrVersion::Version:
      return answer(consoleFd, errorFd, "version", {"vozavav", versionDetails()});
  }
  if (argc > 1) {
    // Whoever typed a file name expects it converted: say what is.
    constexpr std::string_view Ignored =
        "vozavav: arguments are ignored: converting units.txt in the current directory\r\n";
    surviveFailedWrites();
    static_cast<void>(writeAll(errorFd, Ignored.data(), Ignored.size()));  // only a note
  }
  return convertInCurrentDirectory(consoleFd, errorFd);
}

}  // namespace vozavav
