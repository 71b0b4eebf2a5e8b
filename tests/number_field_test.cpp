#include "number_field.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace vozavav {
namespace {

std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct AcceptedCase {
  const char* field;
  double value;
};

TEST(NumberFieldTest, AcceptsValidFields) {
  const AcceptedCase cases[] = {
      {"1000", 1000.0},
      {"0", 0.0},
      {"00", 0.0},
      {"0.0", 0.0},
      {"0.", 0.0},  // a point with no digits after it
      {"0e5", 0.0},
      {"5.", 5.0},
      {"2.5E-3", 0.0025},
      {"2.5e+2", 250.0},
      {"0001.2500", 1.25},  // leading and trailing zeros change nothing
      {"1e0004", 1e4},      // leading zeros in the exponent
      {"1e$A", 1e10},       // hexadecimal exponent ten
      {"1E$a", 1e10},
      {"1e$f", 1e15},  // lower case past a too
      {"1e+$A", 1e10},
      {"1e-$A", 1e-10},
      {"1e$FFFFFFFF", 0.1},      // 32-bit two's complement: -1
      {"1e-$FFFFFFFF", 10.0},    // and negated: +1
      {"1e$0000000000A", 1e10},  // leading zeros are not significant bits
      {"1.05e$0", 1.05},         // the fraction's zeros count before a "$" exponent
      {"1.0e$A", 1e10},
      {"1e-4998", 0.0},  // far below the smallest double: rounds to 0
      {"1e-400", 0.0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},  // smallest subnormal
      {"2.2250738585072009e-308", 2.2250738585072009e-308},  // largest subnormal
      {"1.7976931348623157e308", DBL_MAX},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: a tie, to even
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.field);
    const NumberField result = parseNumberField(c.field);
    ASSERT_EQ(result.status, NumberStatus::Ok);
    EXPECT_EQ(bitsOf(result.value), bitsOf(c.value));  // +0.0, never -0.0
  }
}

struct RejectedCase {
  const char* field;
  NumberStatus status;
  std::size_t position;
};

TEST(NumberFieldTest, RejectsInvalidFieldsSayingWhyAndWhere) {
  const RejectedCase cases[] = {
      {"", NumberStatus::MissingDigits, 0},             // no digit at all
      {".5", NumberStatus::UnexpectedByte, 0},          // must start with a digit
      {"+1", NumberStatus::UnexpectedByte, 0},          // no sign before the number
      {"1,5", NumberStatus::UnexpectedByte, 1},         // a comma is not a point
      {"1.5.2", NumberStatus::UnexpectedByte, 3},       // a second point
      {"1e", NumberStatus::MissingDigits, 2},           // exponent letter without digits
      {"1e+", NumberStatus::MissingDigits, 3},          // sign without digits
      {"1e$", NumberStatus::MissingDigits, 3},          // "$" without hexadecimal digits
      {"1e$G", NumberStatus::UnexpectedByte, 3},        // not a hexadecimal digit
      {"1e+-5", NumberStatus::UnexpectedByte, 3},       // two signs
      {"1x", NumberStatus::UnexpectedByte, 1},          // trailing letter
      {"12abc", NumberStatus::UnexpectedByte, 2},       // the first byte that breaks the syntax
      {"1e5e5", NumberStatus::UnexpectedByte, 3},       // a second exponent
      {"1\t", NumberStatus::UnexpectedByte, 1},         // trailing tab
      {"0x10", NumberStatus::UnexpectedByte, 1},        // no hexadecimal mantissa
      {"1e4999x", NumberStatus::UnexpectedByte, 6},     // the syntax is judged before the range
      {"1e4999", NumberStatus::ExponentOutOfRange, 1},  // the bound itself is out
      {"1e-4999", NumberStatus::ExponentOutOfRange, 1},
      {"2.5E4999", NumberStatus::ExponentOutOfRange, 3},  // at the exponent letter
      {"0e4999", NumberStatus::ExponentOutOfRange, 1},    // even for a zero
      {"1e$1387", NumberStatus::ExponentOutOfRange, 1},   // 4999 in hexadecimal
      {"1e00000000000000000000000099999", NumberStatus::ExponentOutOfRange, 1},
      {"1e$100000000", NumberStatus::ExponentOutOfRange, 1},  // 33 significant bits
      {"1e$80000000", NumberStatus::ExponentOutOfRange, 1},   // -2^31
      {"1e-$80000000", NumberStatus::ExponentOutOfRange, 1},  // +2^31
      {"1e4998", NumberStatus::Overflow, 0},   // the exponent is in range, the value is not
      {"1e$1386", NumberStatus::Overflow, 0},  // 4998 in hexadecimal
      {"1e400", NumberStatus::Overflow, 0},
      {"1.7976931348623159e308", NumberStatus::Overflow, 0},  // rounds to 2^1024
  };
  for (const RejectedCase& c : cases) {
    SCOPED_TRACE(c.field);
    const NumberField result = parseNumberField(c.field);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.faultPosition, c.position);
    EXPECT_EQ(bitsOf(result.value), 0u);
  }
}

struct PartsCase {
  const char* field;
  const char* integerDigits;
  const char* fractionDigits;
  std::size_t letter;
  bool hexadecimal;
  bool over32Bits;
  long long exponent;
  std::size_t sign;            // described only
  const char* exponentDigits;  // described only
};

// The parts read are kept, accepted or not, so that a fault can be told in
// the field's own terms; describeNumberField() reads the field alike, and
// tells how the exponent is written too.
TEST(NumberFieldTest, KeepsThePartsItRead) {
  constexpr std::size_t None = std::string_view::npos;
  const PartsCase cases[] = {
      {"12", "12", "", None, false, false, 0, None, ""},
      {"0.050", "0", "050", None, false, false, 0, None, ""},
      {"1.5e-3", "1", "5", 3, false, false, -3, 4, "3"},
      {"1e6000", "1", "", 1, false, false, 6000, None, "6000"},  // out of range, past it
      {"1e+$1388", "1", "", 1, true, false, 5000, 2, "1388"},
      {"1e$FFFFEC78", "1", "", 1, true, false, -5000, None, "FFFFEC78"},  // two's complement
      {"1e-$FFFFEC78", "1", "", 1, true, false, 5000, 2, "FFFFEC78"},     // negated
      {"1E$000000001", "1", "", 1, true, false, 1, None, "000000001"},    // leading zeros: no bits
      {"1e$123456789", "1", "", 1, true, true, 0, None, "123456789"},
      {"2.e$", "2", "", 2, true, false, 0, None, ""},  // digits missing
      {"1e+", "1", "", 1, false, false, 0, 2, ""},
      {"1e-5x", "1", "", 1, false, false, -5, 2, "5"},  // rejected past the digits
      {"1e$1G", "1", "", 1, true, false, 1, None, "1"},
      {"1.5,2", "1", "5", None, false, false, 0, None, ""},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.field);
    const NumberFieldParts parts = describeNumberField(c.field);
    EXPECT_EQ(parts.exponentSign, c.sign);
    EXPECT_EQ(parts.exponentDigits, c.exponentDigits);
    const NumberField result = parseNumberField(c.field);
    EXPECT_EQ(parts.number.status, result.status);
    EXPECT_EQ(parts.number.faultPosition, result.faultPosition);
    EXPECT_EQ(result.integerDigits, c.integerDigits);
    EXPECT_EQ(result.fractionDigits, c.fractionDigits);
    EXPECT_EQ(result.exponent.letter, c.letter);
    EXPECT_EQ(result.exponent.hexadecimal, c.hexadecimal);
    EXPECT_EQ(result.exponent.over32Bits, c.over32Bits);
    EXPECT_EQ(result.exponent.value, c.exponent);
  }
}

// Strings whose correct rounding is hard: at the overflow and underflow
// boundaries, subnormals, ties, and very long digit strings.
TEST(NumberFieldTest, RoundsHardDecimalsCorrectly) {
  std::ifstream in(VOZAVAV_TEST_DATA "/hard_decimals.tsv");
  ASSERT_TRUE(in) << "missing test data";
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string expected = line.substr(0, tab);
    const std::string field = line.substr(tab + 1);
    SCOPED_TRACE(field.substr(0, 80));
    const NumberField result = parseNumberField(field);
    if (expected == "OVERFLOW") {
      EXPECT_EQ(result.status, NumberStatus::Overflow);
    } else {
      ASSERT_EQ(result.status, NumberStatus::Ok);
      EXPECT_EQ(bitsOf(result.value), std::stoull(expected, nullptr, 16));
    }
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace vozavav
