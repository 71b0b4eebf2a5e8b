/*
 * Numbers are written as decimal text and compared with literal strings, whole types as well as
 * doubles. A double goes one step further: its text is handed to parseNumberField, and the value
 * that comes back must have the bits it started with. Both tests walk a table and trace the row's
 * text, so a failure says which number broke.
 */
#include "decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "decimal_text.h"
#include "number_field.h"

namespace vozavav {
namespace {

struct FactorCase {
  double factor;
  std::string text;
};

TEST(DecimalTest, WritesTheShortestFormTheNumberFieldReadsBack) {
  // Exponent field 1 over a zero fraction is 2^-1022, the least double that is not subnormal.
  std::uint64_t smallestNormalBits = 0x0010000000000000;
  double smallestNormal = 0.0;
  std::memcpy(&smallestNormal, &smallestNormalBits, sizeof smallestNormal);
  // Fixed form wins a tie: 0.001 takes five characters as "0.001" and as "1e-03". 1e-7 would take
  // nine in fixed form, so it is written "1e-07".
  const FactorCase cases[] = {
      {1.0, "1"},
      {1000.0, "1000"},
      {0.001, "0.001"},
      {0.0254, "0.0254"},
      {0.45359237, "0.45359237"},
      {0.1, "0.1"},
      {1e10, "1e+10"},
      {1e22, "1e+22"},
      {1e-7, "1e-07"},
      {123456.789, "123456.789"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 is not a double
      {4.9406564584124654e-324, "5e-324"},       // the smallest subnormal
      {smallestNormal, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},  // the largest double
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text(Decimal(c.factor));
    EXPECT_EQ(text, c.text);
    const NumberField field = parseNumberField(text);
    EXPECT_EQ(field.status, NumberStatus::Ok);
    std::uint64_t got = 0;
    std::uint64_t want = 0;
    // Bits are compared because == would let 0.0 pass for -0.0.
    std::memcpy(&got, &field.value, sizeof got);
    std::memcpy(&want, &c.factor, sizeof want);
    EXPECT_EQ(got, want) << field.value;
  }
}

// Every whole type is written as its number: a byte as digits, not as a
// character, and the extremes of each with all their digits.
TEST(DecimalTest, WritesWholeNumbersOfEveryWidth) {
  const struct {
    std::string written;
    std::string text;
  } cases[] = {
      {std::string(Decimal(0)), "0"},
      {std::string(Decimal(-7)), "-7"},
      {std::string(Decimal(std::uint8_t{255})), "255"},
      {std::string(Decimal(LLONG_MIN)), "-9223372036854775808"},
      {std::string(Decimal(ULLONG_MAX)), "18446744073709551615"},
      {std::string(Decimal(std::size_t{26})), "26"},
      {decimalText(std::uint8_t{7}), "7"},
      {decimalText(-12345), "-12345"},
      {decimalText(0.0254), "0.0254"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.written, c.text);
  }
}

}  // namespace
}  // namespace vozavav
