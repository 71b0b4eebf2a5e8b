/*
 * Recognises a request for help or the version by exact, case-sensitive match.
 */
#include "help_or_version.h"

namespace vozavav {

HelpOrVersion helpOrVersionOption(std::string_view argument) {
  if (argument == "-h" || argument == "--help") return HelpOrVersion::Help;
  if (argument == "--version") return HelpOrVersion::Version;
  return HelpOrVersion::Neither;
}

HelpOrVersion helpOrVersion(int argc, const char* const* argv) {
  // argc counts the program name, so --help beside another argument gives Neither.
  if (argc != 2) return HelpOrVersion::Neither;
  const std::string_view argument(argv[1]);
  // Only here does "/?" mean help; helpOrVersionOption() gives Neither for it.
  return argument == "/?" ? HelpOrVersion::Help : helpOrVersionOption(argument);
}

}  // namespace vozavav
