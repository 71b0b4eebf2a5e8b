// The exit statuses of the three programs, vozavav, vozavav-dump and
// vozavav-check.
#pragma once

namespace vozavav {

// Everything asked for was done; for vozavav-check, no error was found (nor,
// with --strict, a warning).
constexpr int ExitSuccess = 0;

// vozavav and vozavav-dump: the run failed, its reason on the error stream.
constexpr int ExitFailure = 1;

// vozavav-check: the definitions hold an error (or, with --strict, a warning).
constexpr int ExitFaultsFound = 1;

// vozavav-dump and vozavav-check: a wrong command line, or memory ran out;
// vozavav-check also when its file cannot be read or its findings cannot be
// written.
constexpr int ExitTrouble = 2;

}  // namespace vozavav
