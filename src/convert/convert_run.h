// One conversion run: reads the definitions in units.txt, replaces vara.uni
// with the table they make, and tells the console how it went.
#pragma once

#include "system_io.h"

namespace vozavav {

// Runs one conversion in the current directory, writing the transcript to
// `consoleFd`. A failed run then writes to `errorFd` one line saying why:
// "vozavav: FILE: REASON", or "vozavav: cannot create a temporary file in
// DIRECTORY: REASON", REASON being the system's text for the error, and FILE
// or DIRECTORY, which may come from a link's target, shown as VisibleText
// (visible_text.h) shows them. If the console itself fails, "Error writing
// to console!" and the message it missed go to `errorFd` before that line. A
// clean run writes nothing there.
// A closed pipe on the console, or a file size limit reached, is a failed
// write like any other.
// Returns the exit status: 0 when vara.uni was replaced and the whole
// transcript written (wrong lines and reached limits included), 1 on any
// failure. A failing console still lets the new table be written; any other
// failure leaves vara.uni as it was before the run, except a failure to flush
// the directory after the new table took its place.
int convertInCurrentDirectory(FileHandle consoleFd, FileHandle errorFd);

// The converter's command line, as main() has it. A command line that asks
// for the usage or the version as helpOrVersion() reads it ("-h", "--help",
// "/?" or "--version" as the only argument) prints it to `consoleFd` and
// returns 0, reading and writing no file (1, with a message on `errorFd`, if
// that cannot be written). Any other arguments are ignored:
// convertInCurrentDirectory() runs and its exit status is returned.
int runConverter(int argc, const char* const* argv, FileHandle consoleFd, FileHandle errorFd);

}  // namespace vozavav
