// The number field of a definition line: its strict syntax and its conversion
// to a double.
#pragma once

#include <cstddef>
#include <string_view>

namespace vozavav {

// A number field's exponent must lie strictly between -ExponentLimit and
// ExponentLimit.
constexpr long long ExponentLimit = 4999;

// Why a number field was or was not accepted. The syntax is judged first,
// the exponent's range next and the value last.
enum class NumberStatus {
  Ok,                  // the field is valid and `value` holds its double
  UnexpectedByte,      // a byte that the syntax does not allow where it stands
  MissingDigits,       // the field ends where digits must follow: "", "1e", "1e+", "1e$"
  ExponentOutOfRange,  // the exponent is not strictly between -ExponentLimit and ExponentLimit
  Overflow,            // the value rounds past the largest finite double
};

// The exponent part of a number field, as far as it was read.
struct NumberExponent {
  // Where its letter stands, counting from 0; npos when the field has none.
  std::size_t letter = std::string_view::npos;
  bool hexadecimal = false;  // written with "$"
  bool over32Bits = false;   // hexadecimal, with more than 32 significant bits
  // The value with its sign applied, when digits were read: a hexadecimal
  // one read as 32-bit two's complement; a decimal one stops growing once
  // past the range, so it stays out of it. 0 when over32Bits.
  long long value = 0;
};

// What a number field holds: whether it was accepted, its value, and the
// parts read on the way, which tell a rejected field's fault in its own terms.
struct NumberField {
  NumberStatus status = NumberStatus::MissingDigits;
  double value = 0.0;  // +0.0 unless status is Ok
  // Where the fault lies, counting from 0: the unexpected byte; the end of
  // the field for missing digits; the exponent letter for an exponent out of
  // range; 0 for an overflow, and when status is Ok.
  std::size_t faultPosition = 0;
  std::string_view integerDigits;   // the digits before any point
  std::string_view fractionDigits;  // the digits after it
  NumberExponent exponent;          // read when the syntax got that far
};

// Parses a whole number field, which must match completely:
//   digits [ "." digits* ] [ ("E"|"e") ["+"|"-"] (digits | "$" hexdigits) ]
// A hexadecimal exponent is a 32-bit two's-complement number ($FFFFFFFF is -1)
// that a "-" before the "$" negates; more than 32 significant bits put it out
// of range. The value is the decimal number the field denotes, rounded once
// to the nearest double (ties to even). A non-zero value too small to round
// to anything but zero gives +0.0 with status Ok; subnormal results are kept.
// Fields of any length are accepted; nothing is allocated.
NumberField parseNumberField(std::string_view field);

// A number field as parseNumberField() reads it, with how its exponent is
// written besides what NumberExponent keeps: what tells a rejected field's
// fault in its own terms.
struct NumberFieldParts {
  NumberField number;
  // Where the exponent's sign stands, counting from 0; npos when it has none.
  std::size_t exponentSign = std::string_view::npos;
  // The digits after the exponent's letter, sign and any "$", as far as they
  // run: empty when none follow, or when the field has no exponent.
  std::string_view exponentDigits;
};

// parseNumberField(), with the parts that only a description of the field
// needs: read by the same steps, so the syntax is the same, and kept apart
// so that the conversion alone keeps no more than it needs.
NumberFieldParts describeNumberField(std::string_view field);

}  // namespace vozavav
