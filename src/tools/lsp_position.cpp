/*
 * Converts between byte offsets in UTF-8 text and positions of line and character. LineWalker
 * keeps the number and start of the line last found, which its lookups share, so that one call
 * goes on where the last one stopped. Within a line, characterAt() measures one character at a
 * time and counts at least one byte, so the loops that step by it end even on malformed text.
 */
#include "lsp_position.h"

#include <algorithm>
#include <cstdint>

#include "utf8.h"

namespace vozavav {
namespace {

// The length of the character at text[i], and how many units of `encoding`
// it counts: a byte that begins no well-formed character is one of each.
struct CharacterSize {
  std::size_t bytes = 1;
  std::size_t units = 1;
};

CharacterSize characterAt(std::string_view text, std::size_t i, PositionEncoding encoding) {
  std::uint32_t codePoint = 0;
  const std::size_t length = decodeUtf8(text, i, codePoint);
  if (length == 0) return {};
  if (encoding == PositionEncoding::Utf8) return {length, length};
  // Above U+FFFF, UTF-16 needs a surrogate pair: U+1F600 is 4 bytes and 2 units, U+20AC 3 bytes
  // and 1 unit.
  return {length, codePoint > 0xFFFF ? std::size_t{2} : std::size_t{1}};
}

}  // namespace

std::size_t lspLineEndLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == '\n') return 1;
  if (text[at] != '\r') return 0;
  return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

std::optional<std::size_t> LineWalker::lineStart(std::size_t line) {
  if (line < line_) {
    line_ = 0;
    start_ = 0;
  }
  while (line_ < line) {
    const std::size_t end = lineEnd(start_);
    // The line just reached is the last. line_ and start_ still agree here, so a failed lookup
    // leaves the walker usable.
    if (end == text_.size()) return std::nullopt;
    start_ = end + lspLineEndLength(text_, end);
    ++line_;
  }
  return start_;
}

std::size_t LineWalker::lineEnd(std::size_t start) const {
  const std::size_t end = text_.find_first_of("\r\n", start);
  return end == std::string_view::npos ? text_.size() : end;
}

TextPosition LineWalker::positionOf(std::size_t offset, PositionEncoding encoding) {
  offset = std::min(offset, text_.size());
  if (offset < start_) {
    line_ = 0;
    start_ = 0;
  }
  for (;;) {
    const std::size_t end = lineEnd(start_);
    if (offset <= end || end == text_.size()) break;
    const std::size_t next = end + lspLineEndLength(text_, end);
    // In "ab\r\nc", offset 3 is the LF: end is 2 and next is 4, so it becomes offset 2, character
    // 2.
    if (offset < next) {
      offset = end;  // within CR LF
      break;
    }
    start_ = next;
    ++line_;
  }
  // An offset within a character stands for that character's start.
  std::size_t units = 0;
  for (std::size_t i = start_; i < offset;) {
    const CharacterSize size = characterAt(text_, i, encoding);
    if (i + size.bytes > offset) break;
    units += size.units;
    i += size.bytes;
  }
  return {line_, units};
}

std::optional<std::size_t> LineWalker::offsetOf(TextPosition position, PositionEncoding encoding) {
  const std::optional<std::size_t> start = lineStart(position.line);
  if (!start) return std::nullopt;
  const std::size_t end = lineEnd(*start);
  std::size_t offset = *start;
  std::size_t units = 0;
  while (offset < end) {
    const CharacterSize size = characterAt(text_, offset, encoding);
    // Character 1 before a surrogate pair stops here, as 0 + 2 > 1, and gives the pair's first
    // byte.
    if (units + size.units > position.character) break;
    units += size.units;
    offset += size.bytes;
  }
  return offset;
}

std::size_t lineCount(std::string_view text) {
  std::size_t count = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t length = lspLineEndLength(text, i);
    if (length == 0) continue;
    ++count;
    // The loop's own ++i passes the other byte, so CR LF counts once.
    i += length - 1;
  }
  return count;
}

std::size_t characterCount(std::string_view text, PositionEncoding encoding) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const CharacterSize size = characterAt(text, i, encoding);
    units += size.units;
    i += size.bytes;
  }
  return units;
}

}  // namespace vozavav
