// What a command line asks of a program before anything else: its usage or
// its version. The converter and both tools read these words alike.
#pragma once

#include <string_view>

namespace vozavav {

// What a command line asks for: the usage, the version, or neither (a run).
enum class HelpOrVersion { Neither, Help, Version };

// What `argument`, read as an option, asks for: Help for "-h" or "--help",
// Version for "--version", Neither for any other argument ("/?" included,
// which asks for help only alone: see helpOrVersion()).
HelpOrVersion helpOrVersionOption(std::string_view argument);

// What the command line asks for when it holds one argument: what
// helpOrVersionOption() reads in it, or Help for "/?", as Windows' own
// commands take it, on every system. Neither for no argument, for more than
// one, and for any other argument. `argv` holds `argc` arguments, the
// program's name first, as main() has them; only argv[1] is read.
HelpOrVersion helpOrVersion(int argc, const char* const* argv);

}  // namespace vozavav
