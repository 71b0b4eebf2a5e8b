/*
 * Turns the bytes of a definition file into the records the converter would store, by running the
 * loader with a visitor that copies each stored line. The visitor reads its numbers from the same
 * UnitTable the loader fills, so both must be given one table. Unit numbers are completed only
 * after the last line.
 */
#include "definition_outline.h"

#include "checker_reader.h"
#include "definition_loader.h"
#include "unit_table.h"

namespace vozavav {
namespace {

// Keeps a record for each line the loader stores.
class OutlineVisitor {
 public:
  explicit OutlineVisitor(const UnitTable& table) : table_(table) {}

  void onLine(const LoadedLine& line) {
    const LineKind kind = line.definition.kind;
    if (line.limit != TableLimit::None || (kind != LineKind::Category && kind != LineKind::Unit)) {
      return;
    }
    StoredRecord record;
    record.line = line.number;
    record.kind = kind;
    const std::size_t separator = line.text.find(' ');  // a stored line has one
    // Copied, since the line's text may not outlast the reader's next block.
    record.numberText = std::string(line.text.substr(0, separator));
    record.nameInLine = std::string(line.text.substr(separator + 1));
    // 1-based: in "0.0254 inch" the space is at index 6, so the name starts in column 8.
    record.nameColumn = separator + 2;
    record.name = std::string(line.definition.name);
    record.factor = line.definition.factor;
    if (kind == LineKind::Category) {
      record.recordNumber = table_.categoryCount;
    } else {
      // The loader has already added this line, so the count is its own 1-based number.
      record.recordNumber = table_.unitCount;  // among the units, for now
      record.categoryNumber =
          table_.units[static_cast<std::size_t>(table_.unitCount - 1)].categoryNumber;
    }
    records_.push_back(std::move(record));
  }
  void onLineFollows() {}

  std::vector<StoredRecord>& records() { return records_; }

 private:
  const UnitTable& table_;
  std::vector<StoredRecord> records_;
};

}  // namespace

DefinitionOutline outlineDefinitions(std::string_view bytes) {
  const CheckerReader reader;
  reader->readDefinitionsIn(bytes);
  UnitTable table;
  OutlineVisitor visitor(table);
  static_cast<void>(forEachDefinition(*reader, table, IgnoredLines::MayBePassedOver, visitor));
  DefinitionOutline outline;
  outline.records = std::move(visitor.records());
  outline.categoryCount = table.categoryCount;
  outline.unitCount = table.unitCount;
  // The units' records follow every category's in the table file.
  for (StoredRecord& record : outline.records) {
    // With 3 categories, the second unit becomes record 5.
    if (record.kind == LineKind::Unit) record.recordNumber += table.categoryCount;
  }
  return outline;
}

}  // namespace vozavav
