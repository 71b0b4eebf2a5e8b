// Numbers in the tools' text: the core's Decimal (decimal.h), the one way
// all three programs write a number, kept in a std::string for text built
// with "+".
#pragma once

#include <string>
#include <string_view>

#include "decimal.h"

namespace vozavav {

// `value` as Decimal writes it: "42", "-7", "0.0254".
template <typename Number>
std::string decimalText(Number value) {
  return std::string(std::string_view(Decimal(value)));
}

}  // namespace vozavav
