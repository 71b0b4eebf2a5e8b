// The tools' command line on POSIX, where it is bytes.
#include <algorithm>

#include "tool_command.h"

namespace vozavav {

// As given: a POSIX file name is bytes.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace vozavav
