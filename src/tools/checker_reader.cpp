#include "checker_reader.h"

namespace vozavav {
namespace {

// At namespace scope, so that no guard is needed; its block is touched only
// as far as a file fills it.
DefinitionReader reader;

}  // namespace

CheckerReader::~CheckerReader() {
  // Given no file, the reader closes the one it read, and holds none.
  static_cast<void>(reader.readDefinitionsFrom(-1));  // false: no file, as intended
}

DefinitionReader& CheckerReader::operator*() const { return reader; }

}  // namespace vozavav
