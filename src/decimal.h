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
    length_ = static_cast<std::size_t>(
        std::to_chars(digits_.data(), digits_.data() + digits_.size(), value).ptr - digits_.data());
  }
  operator std::string_view() const { return std::string_view(digits_.data(), length_); }

 private:
  std::array<char, 32> digits_;  // the longest double takes 24; only length_ are read
  std::size_t length_ = 0;
};

}  // namespace vozavav
