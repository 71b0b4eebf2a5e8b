// A number written in decimal, as one piece of a line of text.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace vozavav {

// The decimal text of `value`, by std::to_chars: a whole number without
// leading spaces or zeros; a double in the shortest form that reads back as
// the same double ("0.0254", "1e+22", "5e-324").
class Decimal {
 public:
  template <typename Number, typename = std::enable_if_t<std::is_arithmetic_v<Number>>>
  explicit Decimal(Number value) {
    if constexpr (std::is_floating_point_v<Number>) {
      write(static_cast<double>(value));
    } else if constexpr (std::is_signed_v<Number>) {
      write(static_cast<long long>(value));
    } else {
      write(static_cast<unsigned long long>(value));
    }
  }
  operator std::string_view() const { return std::string_view(digits_.data(), length_); }

 private:
  // Whole numbers out of line, as one call wherever one is written. A double
  // is written in line, so that a program that writes none links nothing of
  // its conversion (which would load the maths library).
  void write(long long value);
  void write(unsigned long long value);
  void write(double value) {
    length_ = static_cast<std::size_t>(
        std::to_chars(digits_.data(), digits_.data() + digits_.size(), value).ptr - digits_.data());
  }

  std::array<char, 32> digits_;  // the longest double takes 24; only length_ are read
  std::size_t length_ = 0;
};

}  // namespace vozavav
