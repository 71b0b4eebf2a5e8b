#include "definition_check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check_directive.h"
#include "checker_reader.h"
#include "definition_loader.h"
#include "definition_reader.h"
#include "line_checker.h"
#include "line_fix.h"
#include "unit_table.h"

namespace vozavav {
namespace {

// Shows the loader's lines to a LineChecker, with their lengths in the
// file, and tells it of each lone CR that another line follows.
class CheckingVisitor {
 public:
  CheckingVisitor(DefinitionReader& reader, LineChecker& checker)
      : reader_(reader), checker_(checker) {}
  void onLine(const LoadedLine& line) {
    lastText_.assign(line.text);
    lastLength_ = reader_.lastLineLengthInFile();
    checker_.checkLine(line, lastLength_);
  }
  void onLineFollows() {
    // Only where a line follows do the line numbers differ. The line just
    // read passed its line end, so the count tells whether that was a CR alone.
    if (reader_.loneCarriageReturns() != loneCarriageReturnsTold_) {
      checker_.warnLoneCarriageReturn(lastLength_, !loneCarriageReturnTold_);
      loneCarriageReturnsTold_ = reader_.loneCarriageReturns();
      loneCarriageReturnTold_ = true;
    }
    checker_.release();
  }

  // The line last read, kept past the next block's reading for the
  // findings told after it, and its length in the file.
  const std::string& lastText() const { return lastText_; }
  std::size_t lastLength() const { return lastLength_; }

 private:
  DefinitionReader& reader_;
  LineChecker& checker_;
  std::string lastText_;
  std::size_t lastLength_ = 0;
  std::uint32_t loneCarriageReturnsTold_ = 0;  // as the reader counts them
  bool loneCarriageReturnTold_ = false;
};

// The finding of text after the ^Z that ends the input of `reader`, read
// to its end, if any follows; `lineCount` lines were read, the last as
// `visitor` kept it.
std::optional<Finding> textAfterEnd(DefinitionReader& reader, long long lineCount,
                                    const CheckingVisitor& visitor) {
  const DefinitionReader::EndMark mark = reader.examineEndMark();
  if (!mark.found || !mark.textFollows) return std::nullopt;
  const std::string& lastText = visitor.lastText();
  const std::size_t lastLength = visitor.lastLength();
  return Finding(mark.endsLastLine ? lineCount : lineCount + 1,
                 mark.endsLastLine ? lastLength + 1 : 1, CheckRule::TextAfterEnd,
                 "text after the ^Z that ends the input is never read",
                 mark.endsLastLine ? lastText : std::string(),
                 mark.endsLastLine && lastLength > lastText.size());
}

// The finding of a file that defines nothing, told after its last line,
// line `lineCount`, as `visitor` kept it.
Finding emptyTable(long long lineCount, const CheckingVisitor& visitor) {
  const std::string& lastText = visitor.lastText();
  const std::size_t lastLength = visitor.lastLength();
  return Finding(lineCount, lastLength + 1, CheckRule::EmptyTable,
                 "the file defines no category and no unit: vozavav would replace the table "
                 "with an empty one",
                 lastText, lastLength > lastText.size());
}

// What reading a file through before checking it tells: what the converter
// stores from it, and what its ignore-file directives silence.
struct ReadThrough {
  StoredTotals totals;
  RuleSet fileScope;
};

// The check of what `reader` reads, knowing the whole file where `whole`
// tells it.
DefinitionCheck checkReading(DefinitionReader& reader, const FindingSink& sink,
                             const CheckOptions& options, const std::optional<ReadThrough>& whole) {
  DefinitionCheck check;
  UnitTable table;
  LineChecker checker(sink, options, table,
                      whole ? std::optional<StoredTotals>(whole->totals) : std::nullopt,
                      whole ? std::optional<RuleSet>(whole->fileScope) : std::nullopt);
  CheckingVisitor visitor(reader, checker);
  const LoadEnd end = forEachDefinition(reader, table, IgnoredLines::Shown, visitor);
  checker.release();

  // What is told at the end: text after the ^Z, which is examined only for a
  // finding that is reported, and a table with nothing in it.
  std::vector<Finding> atEnd;
  if (end.limit == TableLimit::None && !reader.readFailed() &&
      options.reports(CheckRule::TextAfterEnd)) {
    if (std::optional<Finding> finding = textAfterEnd(reader, end.lineCount, visitor)) {
      atEnd.push_back(std::move(*finding));
    }
  }
  if (reader.readFailed()) {
    checker.abandon();
    check.systemError = reader.systemError();
    return check;
  }
  if (table.categoryCount + table.unitCount == 0)
    atEnd.push_back(emptyTable(end.lineCount, visitor));
  checker.finish(std::move(atEnd));
  check.errorCount = checker.errorCount();
  check.warningCount = checker.warningCount();
  check.categoryCount = table.categoryCount;
  check.unitCount = table.unitCount;
  return check;
}

// checkDefinitions(), knowing the whole file where `whole` tells it.
DefinitionCheck checkKnowing(FileHandle fd, const FindingSink& sink, const CheckOptions& options,
                             const std::optional<ReadThrough>& whole) {
  const CheckerReader reader;
  if (!reader->readDefinitionsFrom(fd)) {
    DefinitionCheck check;
    check.systemError = lastSystemError();
    return check;
  }
  return checkReading(*reader, sink, options, whole);
}

// What the converter stores from the whole of what `reader` reads, and what
// its ignore-file directives silence, read through once as the converter
// reads it; nothing if it cannot be read.
std::optional<ReadThrough> readThroughReading(DefinitionReader& reader) {
  struct FileScope {
    void onLine(const LoadedLine& line) {
      if (line.definition.kind != LineKind::Ignored) return;
      addFileScope(line.text, line.number == 1, reader.lastLineLengthInFile(), rules);
    }
    void onLineFollows() {}
    const DefinitionReader& reader;
    RuleSet rules;
  } fileScope{reader, {}};
  UnitTable table;
  static_cast<void>(forEachDefinition(reader, table, IgnoredLines::Shown, fileScope));
  if (reader.readFailed()) return std::nullopt;
  return ReadThrough{StoredTotals{table.categoryCount, table.unitCount}, fileScope.rules};
}

// The same of the whole file open as `fd`, which is closed.
std::optional<ReadThrough> readThrough(FileHandle fd) {
  const CheckerReader reader;
  if (!reader->readDefinitionsFrom(fd)) return std::nullopt;
  return readThroughReading(*reader);
}

}  // namespace

DefinitionCheck checkDefinitionFile(const char* path, const FindingSink& sink,
                                    const CheckOptions& options) {
  // A fix that makes a definition of a line that was none is offered only
  // where the table has room for it; knowing what the whole file stores
  // first tells that it pushes no later line past a limit; knowing its
  // ignore-file directives first lets the findings before them go on as
  // they come, unless one names a warning. Only a regular
  // file is read through for that, and then opened again for the check;
  // another (a pipe) might not give the same bytes twice, and is checked
  // as it is read, once.
  const FileHandle fd = openForReading(path);
  if (fd < 0 || !isRegularFile(fd)) return checkKnowing(fd, sink, options, std::nullopt);
  const std::optional<ReadThrough> whole = readThrough(fd);
  return checkKnowing(openForReading(path), sink, options, whole);
}

DefinitionCheck checkDefinitions(FileHandle fd, const FindingSink& sink,
                                 const CheckOptions& options) {
  return checkKnowing(fd, sink, options, std::nullopt);
}

DefinitionCheck checkDefinitionBytes(std::string_view bytes, const FindingSink& sink,
                                     const CheckOptions& options) {
  std::optional<ReadThrough> whole;
  {
    const CheckerReader reader;
    reader->readDefinitionsIn(bytes);
    whole = readThroughReading(*reader);
  }
  const CheckerReader reader;
  reader->readDefinitionsIn(bytes);
  return checkReading(*reader, sink, options, whole);
}

}  // namespace vozavav
