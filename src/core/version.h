// What every program says to --version, after its own name.
#pragma once

#include <string_view>

namespace vozavav {

// " (vozavav) VERSION", then the copyright, the licence and the warranty,
// each line ended by "\n": the program's name goes first.
std::string_view versionDetails();

// The project's one version, "1.23".
std::string_view projectVersion();

}  // namespace vozavav
