#include "version.h"

// The build passes the project's version and the licence's copyright line.
#ifndef VOZAVAV_VERSION
#error "VOZAVAV_VERSION must be defined by the build"
#endif
#ifndef VOZAVAV_COPYRIGHT
#error "VOZAVAV_COPYRIGHT must be defined by the build"
#endif

namespace vozavav {

std::string_view versionDetails() {
  return " (vozavav) " VOZAVAV_VERSION "\n" VOZAVAV_COPYRIGHT
         "\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string_view projectVersion() { return VOZAVAV_VERSION; }

}  // namespace vozavav
