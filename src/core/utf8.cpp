/*
 * Decodes one UTF-8 character. The lead byte fixes the length, the first payload bits and the
 * range of the second byte, which alone is enough to refuse overlong forms, surrogates and values
 * past U+10FFFF.
 */
#include "utf8.h"

namespace vozavav {

std::size_t decodeUtf8(std::string_view bytes, std::size_t i, std::uint32_t& codePoint,
                       Surrogates surrogates) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    // No surrogates, unless they are accepted.
    if (lead == 0xED && surrogates == Surrogates::Refused) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The length test comes first, so that no byte past the end is read.
  if (i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = i + 1; k < i + length; ++k) {
    if (k > i + 1 && (at(k) < 0x80 || at(k) > 0xBF)) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    codePoint = (codePoint << 6) | (at(k) & 0x3Fu);
  }
  return length;
}

}  // namespace vozavav
