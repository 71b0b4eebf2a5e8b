// Positions in a document as the Language Server Protocol counts them: a
// line number and a character offset within the line, in UTF-16 code units
// or in UTF-8 bytes, as client and server agree; and their conversion to and
// from byte offsets into the document's UTF-8 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vozavav {

// How a position's character offset counts.
enum class PositionEncoding { Utf16, Utf8 };

// A position as the protocol gives it, both counted from 0.
struct TextPosition {
  std::size_t line = 0;
  std::size_t character = 0;
};

// Where the protocol ends a line: at CR LF, at a CR alone or at an LF, as the
// converter does (but for ^Z, which ends no line here). Returns the length of
// the line end at text[at]: 2 for CR LF, 1 for a CR or an LF, 0 for any other
// byte and at the end of the text.
std::size_t lspLineEndLength(std::string_view text, std::size_t at);

// Finds the lines of one text one after another: each call looks forward
// from the line last found, and only a line before it starts the walk again
// from the text's start, so that lines asked for in order cost one pass.
class LineWalker {
 public:
  explicit LineWalker(std::string_view text) : text_(text) {}

  // The byte offset at which line `line` (from 0) begins, or nothing if the
  // text has fewer lines. An empty text has one line, and a text that ends
  // with a line end has an empty last line after it.
  std::optional<std::size_t> lineStart(std::size_t line);

  // The end of the line that begins at `start`: the offset of its line end,
  // or the end of the text.
  std::size_t lineEnd(std::size_t start) const;

  // The position of the byte at `offset` (at most the text's length): its
  // line, and the characters before it in that line, counted in `encoding`.
  // An offset within a line end is taken as that line end's start, one
  // within a character as that character's start.
  TextPosition positionOf(std::size_t offset, PositionEncoding encoding);

  // The byte offset of `position`, or nothing when the text has no such
  // line. A character offset past the line's end is taken as its end, as
  // the protocol asks; one within a character (a UTF-16 surrogate pair's
  // second unit, a UTF-8 character's later byte) as that character's start.
  std::optional<std::size_t> offsetOf(TextPosition position, PositionEncoding encoding);

 private:
  std::string_view text_;
  std::size_t line_ = 0;   // the line last found
  std::size_t start_ = 0;  // where it begins
};

// How many lines `text` has as the protocol counts them: one more than its
// line ends.
std::size_t lineCount(std::string_view text);

// The characters, counted in `encoding`, of the UTF-8 text `text`; a byte that
// begins no well-formed character counts as one.
std::size_t characterCount(std::string_view text, PositionEncoding encoding);

}  // namespace vozavav
