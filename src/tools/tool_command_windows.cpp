// The tools' command line on Windows, where it is UTF-16.
#include "tool_command.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>  // after windows.h, which it needs
// clang-format on

#include <algorithm>
#include <cwchar>
#include <utility>

#include "system_io_windows.h"

namespace vozavav {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // argv holds the arguments in the ANSI code page, which cannot spell every
  // name; the UTF-16 command line can.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    const std::size_t length = std::wcslen(wide[i]);
    std::string argument(length * 3, '\0');  // three bytes a unit always do
    argument.resize(narrow(wide[i], length, argument.data(), argument.size()));
    arguments.push_back(std::move(argument));
  }
  static_cast<void>(::LocalFree(wide));  // fails only for a block not allocated so
  return arguments;
}

}  // namespace vozavav
