// The definition file's name and the bytes of its format that the reader,
// the checker and the table reader agree on.
#pragma once

#include <cstddef>

namespace vozavav {

// The definition file's name, in the current directory.
constexpr const char* DefinitionFileName = "units.txt";

// Bytes of a line past this many are passed over.
constexpr std::size_t MaxLineLength = 255;

// Ends the input wherever it stands (^Z).
constexpr char EndOfInput = '\x1a';

}  // namespace vozavav
