// One conversion run: reads the definitions in units.txt, replaces vara.uni
// with the table they make, and tells the console how it went.
#pragma once

#include "system_io.h"

namespace vozavav {

// Runs one conversion in the current directory, writing the transcript to
// `consoleFd` and, only if the console itself fails, the reason to `errorFd`.
// A closed pipe on the console is a failed write like any other.
// Returns the exit status: 0 when vara.uni was replaced and the whole
// transcript written (wrong lines and reached limits included), 1 on any
// failure. A failing console still lets the new table be written; any other
// failure leaves vara.uni as it was before the run, except a failure to flush
// the directory after the new table took its place.
int runConversion(FileHandle consoleFd, FileHandle errorFd);

}  // namespace vozavav
