/*
 * Formats signed and unsigned whole numbers through one template into the object's own buffer.
 */
#include "decimal.h"

#include <charconv>

namespace vozavav {
namespace {

template <typename Number>
std::size_t writeDigits(std::array<char, 32>& digits, Number value) {
  // A 64-bit number takes at most 20 characters, so to_chars cannot run out of room.
  return static_cast<std::size_t>(
      std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr - digits.data());
}

}  // namespace

void Decimal::write(long long value) { length_ = writeDigits(digits_, value); }
void Decimal::write(unsigned long long value) { length_ = writeDigits(digits_, value); }

}  // namespace vozavav
