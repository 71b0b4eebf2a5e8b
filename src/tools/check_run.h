// One run of the checker: reads a definition file as the converter does and
// prints what is wrong with it, and where.
#pragma once

#include <string>
#include <vector>

#include "system_io.h"

namespace vozavav {

// Runs the checker with the command line `arguments` (program name
// excluded): "-h" or "--help" prints the usage to `outFd`, "--version" the
// version; "--strict" makes warnings fail the check too; "--ignore=NAMES"
// leaves out the warnings of the kinds named (check_rules.h), separated by
// commas, as the directives in a file's comments do for that file
// (check_directive.h); the arguments that are not options name the definition files,
// checked one after another (default units.txt; "-" for the standard input,
// named "<stdin>" in the findings; "--" ends the options).
// Prints to `outFd` for each file one line per finding, "FILE:LINE:COLUMN:
// error: MESSAGE [NAME]" or "...: warning: MESSAGE [NAME]", in line order,
// then a summary line with the counts and what the converter would store.
// FILE, in the findings and in messages, and the names that messages quote
// are shown as VisibleText (visible_text.h) shows them. When `outFd` is a
// terminal, or with "--color=always" (or "--color" alone), each finding is
// followed by its line and a caret under the column (findingView()),
// coloured unless "--color=never" is given or, with "--color=auto", the
// default, NO_COLOR is set and not empty. With "--format=sarif" it prints
// instead one SARIF log of all the files (sarif_log.h).
// With "--diff" it prints instead the fixes of the files (findings' fixes,
// line_fix.h) as one unified diff (on a terminal, as visibleDiff() shows
// it), and returns 0 when there is nothing to
// fix, 1 when it printed one; with "--fix" it makes them in each file,
// replacing it through AtomicFile, then checks it as without the option
// (a file that could not be fixed gets 2 and is not checked). "--diff" and
// "--fix" are refused for the standard input, and together.
// Returns the highest status of the files: 0 when there is no error (and,
// under --strict, no warning), 1 otherwise; 2, with a message on `errFd`,
// when the file cannot be read. Returns 2, with a message on `errFd`, when
// `outFd` cannot be written, or when the command line is wrong (then with a
// line that points to --help). A closed pipe on `outFd` is a failed write
// like any other.
int runCheck(const std::vector<std::string>& arguments, FileHandle outFd, FileHandle errFd);

}  // namespace vozavav
