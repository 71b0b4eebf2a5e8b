// One run of the decompiler: reads a unit table file and prints the
// definition file that makes it, or says why the table is refused.
#pragma once

#include <string>
#include <vector>

#include "system_io.h"

namespace vozavav {

// Runs the decompiler with the command line `arguments` (program name
// excluded): "-h" or "--help" prints the usage to `outFd`, "--version" the
// version; otherwise the one optional argument names the table file (default
// vara.uni; "-" for the standard input, named "<stdin>" in messages; "--"
// ends the options). On success prints the definition file to `outFd` and
// returns 0: names byte for byte, or, when `outFd` is a terminal, as
// VisibleText (visible_text.h) shows them, as ls shows file names. Returns 1,
// with a message on `errFd` and nothing on `outFd`, when the file cannot be
// read or is not a table the converter could have written, and also when
// `outFd` cannot be written; returns 2, with a line that points to --help on
// `errFd`, for an unknown option or more than one file. Messages show the
// file name as VisibleText does. A closed pipe on `outFd` is a failed write
// like any other.
int runDump(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd);

}  // namespace vozavav
