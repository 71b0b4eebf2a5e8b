// The checker's definition reader: one, in static storage, lent to each
// reading of a file in turn.
#pragma once

#include "definition_reader.h"

namespace vozavav {

// Lends the checker's one DefinitionReader for as long as it lives, and
// closes the file the reader was given when it ends. The reader's 128 KiB
// block is kept in static storage, as the converter keeps its own: in a
// stack frame, stack clash protection would touch every page of it on entry,
// however little of it a file fills. The checker reads one file at a time,
// so only one CheckerReader may live at once.
class CheckerReader {
 public:
  CheckerReader() = default;
  CheckerReader(const CheckerReader&) = delete;
  CheckerReader& operator=(const CheckerReader&) = delete;
  ~CheckerReader();

  DefinitionReader& operator*() const;
  DefinitionReader* operator->() const { return &**this; }
};

}  // namespace vozavav
