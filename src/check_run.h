// One run of the checker: reads a definition file as the converter does and
// prints what is wrong with it, and where.
#pragma once

namespace vozavav {

// Runs the checker with the command line `arguments` (program name
// excluded): "-h" or "--help" prints the usage to `outFd`; "--strict" makes
// warnings fail the check too; the one optional argument names the definition
// file (default units.txt; "--" ends the options).
// Prints to `outFd` one line per finding, "FILE:LINE:COLUMN: error: MESSAGE"
// or "...: warning: MESSAGE", in line order, then a summary line with the
// counts and what the converter would store. Returns 0 when there is no
// error (and, under --strict, no warning), 1 otherwise; 2, with a message on
// `errFd`, when the file cannot be read, `outFd` cannot be written, or the
// command line is wrong (then with the usage). Ignores SIGPIPE, so that a
// closed pipe on `outFd` is a failed write like any other.
int runCheck(int argumentCount, const char* const* arguments, int outFd, int errFd);

}  // namespace vozavav
