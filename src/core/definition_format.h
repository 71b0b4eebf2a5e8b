// The definition file's name and the bytes of its format that the reader,
// the checker and the table reader agree on.
#pragma once

#include <cstddef>
#include <string_view>

namespace vozavav {

// The definition file's name, in the current directory.
constexpr const char* DefinitionFileName = "units.txt";

// Bytes of a line past this many are passed over.
constexpr std::size_t MaxLineLength = 255;

// Ends the input wherever it stands (^Z).
constexpr char EndOfInput = '\x1a';

// Whether `c` is a decimal digit, of which a number field is written.
constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a line whose first byte is `first` is read as a definition: one
// that begins with a decimal digit. Any other line is passed over as a
// comment, an empty one too, whose first byte is its line end.
constexpr bool beginsDefinition(char first) { return isDecimalDigit(first); }

// Whether the line `line` is read as a definition, as beginsDefinition()
// above tells from its first byte; never when it is empty.
constexpr bool beginsDefinition(std::string_view line) {
  return !line.empty() && beginsDefinition(line.front());
}

}  // namespace vozavav
