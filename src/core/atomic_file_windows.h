// What atomic_file_windows.cpp shows its tests beyond AtomicFile: the console
// control handler, for them to call as Windows would. Nothing else uses it.
#pragma once

#include <windows.h>

namespace vozavav {

// The handler that AtomicFile::create() installs. Windows calls it in a
// thread of its own on Ctrl-C, Ctrl-Break, closing the console, logging off
// and shutting down. It closes and removes the pending temporary file, if
// any, and returns FALSE, on to the system's handler, which ends the
// process. Every AtomicFile call after it waits for that end, so that no
// file changes meanwhile.
BOOL WINAPI endReplacementOnConsoleEvent(DWORD event);

}  // namespace vozavav
