/*
 * Turns bytes into text a terminal can show. showCharacter() decodes one character and builds its
 * escape if it needs one; VisibleText::next() calls it repeatedly, joining unescaped characters
 * into one run and returning each escape alone. A run views the caller's bytes, which must
 * therefore outlive it, while an escape lies in current_.
 */
#include "visible_text.h"

#include "fixed_text.h"
#include "utf8.h"

namespace vozavav {
namespace {

bool inRange(std::uint32_t c, std::uint32_t low, std::uint32_t high) {
  return c >= low && c <= high;
}

// Writes "<", `prefix`, `value` in `digits` upper-case hexadecimal digits
// and ">" as the escape of `shown`.
void setEscape(ShownCharacter& shown, std::string_view prefix, std::uint32_t value,
               std::size_t digits) {
  constexpr std::string_view Digits = "0123456789ABCDEF";
  std::size_t size = 0;
  shown.escapeBytes[size++] = '<';
  for (const char c : prefix) shown.escapeBytes[size++] = c;
  // Highest digit first, with leading zeros: value 0x9 in 4 digits gives "0009".
  for (std::size_t i = digits; i-- > 0;)
    shown.escapeBytes[size++] = Digits[(value >> (4 * i)) & 0xF];
  shown.escapeBytes[size++] = '>';
  shown.escapeSize = size;
}

}  // namespace

bool mustEscape(std::uint32_t c) {
  return c < 0x20 || inRange(c, 0x7F, 0x9F) || c == 0xAD || c == 0x061C ||
         inRange(c, 0x200B, 0x200F) || inRange(c, 0x2028, 0x202E) || inRange(c, 0x2060, 0x206F) ||
         c == 0xFEFF || inRange(c, 0xFFF9, 0xFFFB);
}

bool isBidirectionalControl(std::uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || inRange(c, 0x202A, 0x202E) ||
         inRange(c, 0x2066, 0x2069);
}

ShownCharacter showCharacter(std::string_view bytes, std::size_t i) {
  ShownCharacter shown;
  const std::size_t length = decodeUtf8(bytes, i, shown.codePoint);
  if (length == 0) {
    shown.wellFormed = false;
    // A failed decode may leave a partial code point, so the byte's value replaces it. The length
    // stays 1, so decoding resumes at the very next byte.
    shown.codePoint = static_cast<unsigned char>(bytes[i]);
    setEscape(shown, "", shown.codePoint, 2);
    return shown;
  }
  shown.length = length;
  if (mustEscape(shown.codePoint)) {
    setEscape(shown, "U+", shown.codePoint, shown.codePoint > 0xFFFF ? 6 : 4);
  }
  return shown;
}

std::string_view VisibleText::next() {
  if (rest_.empty()) return {};
  current_ = showCharacter(rest_, 0);
  if (escaped()) {
    rest_.remove_prefix(current_.length);
    return current_.escape();
  }
  // The run of characters that stand as they are.
  std::size_t end = current_.length;
  while (end < rest_.size()) {
    const ShownCharacter following = showCharacter(rest_, end);
    // The character that ends the run stays in rest_ and is decoded again by the next call;
    // current_ still describes the run's first character, so escaped() is false.
    if (following.escapeSize > 0) break;
    end += following.length;
  }
  const std::string_view run = sliceOf(rest_, 0, end);
  rest_.remove_prefix(end);
  return run;
}

}  // namespace vozavav
