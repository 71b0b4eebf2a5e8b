#include "number_field.h"

#include <fast_float/fast_float.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "definition_format.h"
#include "fixed_text.h"

namespace vozavav {
namespace {

// Whether a decimal rounds up or down is decided by its first 767 significant
// digits (no double or midpoint between two doubles has more); past this many,
// only "something non-zero follows" counts.
constexpr std::size_t MaxSignificantDigits = 800;

int hexDigitValue(char c) {
  if (isDecimalDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `field`, rejected with `status` at `position`.
NumberField failure(NumberField field, NumberStatus status, std::size_t position) {
  field.status = status;
  field.value = 0.0;
  field.faultPosition = position;
  return field;
}

// The fault where digits must follow at `position`, in the field of
// `size` bytes: none are there.
NumberStatus missingDigits(std::size_t size, std::size_t position) {
  return position == size ? NumberStatus::MissingDigits : NumberStatus::UnexpectedByte;
}

// Reads the exponent whose letter stands at field[i] into `exponent`, and
// `parts`, unless it is null, and returns where it ends: at the first byte
// past its digits, or, when no digits follow the letter, its sign or "$",
// where they are missing (`digitsRead` is then false).
struct ExponentEnd {
  std::size_t position = 0;
  bool digitsRead = false;
};

ExponentEnd readExponent(std::string_view field, std::size_t i, NumberExponent& exponent,
                         NumberFieldParts* parts) {
  const std::size_t size = field.size();
  exponent.letter = i++;
  bool negative = false;
  if (i < size && (field[i] == '+' || field[i] == '-')) {
    if (parts != nullptr) parts->exponentSign = i;
    negative = field[i++] == '-';
  }
  long long value = 0;
  const std::size_t digitsBegin = i + (i < size && field[i] == '$' ? 1 : 0);
  if (digitsBegin != i) {
    exponent.hexadecimal = true;
    i = digitsBegin;
    std::uint64_t bits = 0;
    for (int digit = 0; i < size && (digit = hexDigitValue(field[i])) >= 0; ++i) {
      bits = bits * 16 + static_cast<std::uint64_t>(digit);
      if (bits > 0xFFFFFFFFu) exponent.over32Bits = true;
      if (exponent.over32Bits) bits = 0;  // keep scanning, but stop accumulating
    }
    // Read the 32 bits as two's complement: $FFFFFFFF is -1.
    value = bits >= 0x80000000u ? static_cast<long long>(bits) - 0x100000000LL
                                : static_cast<long long>(bits);
  } else {
    for (; i < size && isDecimalDigit(field[i]); ++i) {
      // Saturate: leading zeros are allowed, and any value past the limit
      // is rejected alike.
      if (value <= ExponentLimit) value = value * 10 + (field[i] - '0');
    }
  }
  exponent.value = negative ? -value : value;
  if (parts != nullptr) parts->exponentDigits = sliceOf(field, digitsBegin, i - digitsBegin);
  return ExponentEnd{i, i != digitsBegin};
}

// Rounds the integer whose decimal digits are `head` followed by `tail`,
// times 10^decimalExponent, to the nearest double: the conversion of a field
// with a hexadecimal exponent, which fast_float does not read. `head` has no leading
// zeros, and neither has `tail` when `head` is empty.
// `overflow` is set, with value +0.0, when the value rounds past the largest
// finite double. (This pair comes back in registers; a NumberField would not.)
struct Rounded {
  double value = 0.0;
  bool overflow = false;
};

Rounded roundToDouble(std::string_view head, std::string_view tail, long long decimalExponent) {
  // Trailing zeros only scale the value.
  while (!tail.empty() && tail.back() == '0') {
    tail.remove_suffix(1);
    ++decimalExponent;
  }
  if (tail.empty()) {
    while (!head.empty() && head.back() == '0') {
      head.remove_suffix(1);
      ++decimalExponent;
    }
  }
  const std::size_t digitCount = head.size() + tail.size();
  if (digitCount == 0) return Rounded{0.0, false};

  std::array<char, MaxSignificantDigits + 32> text;  // only the first `length` bytes are read
  std::size_t length = 0;
  const std::size_t kept =
      digitCount > MaxSignificantDigits ? MaxSignificantDigits - 1 : digitCount;
  for (std::string_view part : {head, tail}) {
    for (std::size_t i = 0; i < part.size() && length < kept; ++i) text[length++] = part[i];
  }
  if (kept < digitCount) {
    // The last digit is non-zero, so the cut tail is non-zero: a 1 in the
    // next place stands for it and rounds exactly as the whole tail does.
    text[length++] = '1';
    decimalExponent += static_cast<long long>(digitCount - length);
  }
  text[length++] = 'e';
  const char* end =
      std::to_chars(text.data() + length, text.data() + text.size(), decimalExponent).ptr;

  double value = 0.0;  // infinity when too large, zero when too small
  const auto parsed = fast_float::from_chars(text.data(), end, value);
  // The text was built from digits and a decimal exponent, so this cannot
  // happen; it is checked rather than assumed, and taken as a value that no
  // double holds.
  if (parsed.ec != std::errc() || parsed.ptr != end) return Rounded{0.0, true};
  if (value == std::numeric_limits<double>::infinity()) return Rounded{0.0, true};
  return Rounded{value, false};
}

// Reads the syntax of the number field `field` and checks its exponent's
// range: the field's parts with status Ok and no value yet, or its fault;
// with `parts`, how its exponent is written too.
NumberField readNumberSyntax(std::string_view field, NumberFieldParts* parts) {
  NumberField result;
  const std::size_t size = field.size();
  std::size_t i = 0;

  while (i < size && isDecimalDigit(field[i])) ++i;
  result.integerDigits = sliceOf(field, 0, i);
  if (i == 0) return failure(result, missingDigits(size, 0), 0);

  if (i < size && field[i] == '.') {
    const std::size_t fractionBegin = ++i;
    while (i < size && isDecimalDigit(field[i])) ++i;
    result.fractionDigits = sliceOf(field, fractionBegin, i - fractionBegin);
  }

  const NumberExponent& exponent = result.exponent;
  if (i < size && (field[i] == 'E' || field[i] == 'e')) {
    const ExponentEnd end = readExponent(field, i, result.exponent, parts);
    i = end.position;
    if (!end.digitsRead) return failure(result, missingDigits(size, i), i);
  }
  if (i != size) return failure(result, NumberStatus::UnexpectedByte, i);
  if (exponent.over32Bits || exponent.value <= -ExponentLimit || exponent.value >= ExponentLimit) {
    return failure(result, NumberStatus::ExponentOutOfRange, exponent.letter);
  }
  result.status = NumberStatus::Ok;
  return result;
}

// Converts `field`, a valid number field written with a decimal exponent in
// range, or none, where it lies. fast_float rounds to nearest, ties to even,
// whatever the floating-point environment's rounding mode, so it never asks
// that environment (which would make the program load the maths library).
// Returns nothing if fast_float does not read the whole field, which is
// checked rather than assumed.
std::optional<Rounded> convertDecimalField(std::string_view field) {
  double value = 0.0;  // infinity when too large, zero when too small
  const char* const end = field.data() + field.size();
  const auto parsed = fast_float::from_chars(field.data(), end, value);
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  if (value == std::numeric_limits<double>::infinity()) return Rounded{0.0, true};
  return Rounded{value, false};
}

// Converts the digits of `number`, read by readNumberSyntax(): the integer
// and fraction digits form one integer, scaled by the exponent less the
// number of fraction digits.
Rounded convertDigits(const NumberField& number) {
  std::string_view integerDigits = number.integerDigits;
  std::string_view fractionDigits = number.fractionDigits;
  const long long decimalExponent =
      number.exponent.value - static_cast<long long>(fractionDigits.size());
  while (!integerDigits.empty() && integerDigits.front() == '0') integerDigits.remove_prefix(1);
  if (integerDigits.empty()) {
    while (!fractionDigits.empty() && fractionDigits.front() == '0') {
      fractionDigits.remove_prefix(1);
    }
  }
  return roundToDouble(integerDigits, fractionDigits, decimalExponent);
}

// parseNumberField(), keeping how the exponent is written in `parts` unless
// it is null. The converter passes null, and every use of `parts` goes.
NumberField readNumberField(std::string_view field, NumberFieldParts* parts) {
  NumberField result = readNumberSyntax(field, parts);
  if (result.status != NumberStatus::Ok) return result;
  std::optional<Rounded> rounded;
  if (!result.exponent.hexadecimal) rounded = convertDecimalField(field);
  if (!rounded) rounded = convertDigits(result);
  if (rounded->overflow) return failure(result, NumberStatus::Overflow, 0);
  result.value = rounded->value;
  return result;
}

}  // namespace

NumberField parseNumberField(std::string_view field) { return readNumberField(field, nullptr); }

NumberFieldParts describeNumberField(std::string_view field) {
  NumberFieldParts parts;
  parts.number = readNumberField(field, &parts);
  return parts;
}

}  // namespace vozavav
