// The definition file's name and the bytes of its format that the reader,
// the checker, the fixes and the table reader agree on: where a line ends
// above all.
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

// Whether `c` ends a line or the input: CR, LF or ^Z, the bytes at which
// lineEndAt() below finds an end, and which no line holds.
constexpr bool isLineEndByte(char c) { return c == '\r' || c == '\n' || c == EndOfInput; }

// What ends a line at one place in a buffer, as lineEndAt() finds it.
struct LineEnd {
  std::size_t length = 0;           // its bytes: 2 for CR LF, which is one line end; 1 for
                                    // an LF or a CR alone; 0 where the input ends, and
                                    // where nothing ends
  bool endsInput = false;           // ^Z, or the end of the buffer: no line follows
  bool loneCarriageReturn = false;  // a CR that no LF follows in the buffer
};

// The line end at bytes[at], by the rule of the definition file: a line ends
// at CR LF, at a CR alone or at an LF, and ^Z ends the input wherever it
// stands. Examines bytes[at] and bytes[at + 1], and no byte outside `bytes`:
// - CR LF gives length 2; an LF, length 1;
// - a CR that no LF follows gives length 1, loneCarriageReturn. A CR that is
//   the buffer's last byte is one too: a caller whose input goes on in
//   another buffer looks at that buffer's first byte itself;
// - ^Z gives endsInput, length 0: at a byte that isLineEndByte() accepts,
//   the one length 0. So does `at` at or past the buffer's end;
// - any other byte gives length 0 and neither flag: no line ends there.
constexpr LineEnd lineEndAt(std::string_view bytes, std::size_t at) {
  if (at < bytes.size()) {
    const char c = bytes[at];
    if (c == '\r') {
      const bool lineFeed = at + 1 < bytes.size() && bytes[at + 1] == '\n';
      return LineEnd{lineFeed ? std::size_t{2} : std::size_t{1}, false, !lineFeed};
    }
    if (c == '\n') return LineEnd{1, false, false};
    if (c != EndOfInput) return LineEnd{};
  }
  return LineEnd{0, true, false};
}

// The offset of the first byte at or after `from` in `bytes` where
// lineEndAt() finds a line end or the end of the input; bytes.size() if the
// buffer holds none there.
constexpr std::size_t nextLineEnd(std::string_view bytes, std::size_t from) {
  for (; from < bytes.size(); ++from) {
    if (isLineEndByte(bytes[from])) return from;
  }
  return bytes.size();
}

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
