// The number field of a definition line: its strict syntax and its conversion
// to a double.
#pragma once

#include <string_view>

namespace vozavav {

// Why a number field was or was not accepted.
enum class NumberStatus {
  Ok,                  // the field is valid and `value` holds its double
  BadSyntax,           // the bytes do not form a number field
  ExponentOutOfRange,  // the exponent is not strictly between -4999 and 4999
  Overflow,            // the value rounds past the largest finite double
};

struct NumberField {
  NumberStatus status = NumberStatus::BadSyntax;
  double value = 0.0;  // +0.0 unless status is Ok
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

}  // namespace vozavav
