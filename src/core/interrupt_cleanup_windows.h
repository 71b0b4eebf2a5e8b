// Removing a replacement's temporary file when the console asks the process
// to end, for atomic_file_windows.cpp: Ctrl-C, Ctrl-Break, closing the
// console, logging off and shutting down.
#pragma once

#include <windows.h>

#include "system_io_windows.h"

namespace vozavav {

// The temporary file the handler removes, while there is one: its path,
// which the replacement writes in place, and its handle while it is open.
// Changed only with the handler locked out.
struct PendingTemporaryFile {
  HANDLE file = INVALID_HANDLE_VALUE;
  WidePath path;
};
PendingTemporaryFile& pendingTemporaryFile();

// Keeps the handler waiting until letHandlerIn(), so that an interrupt
// never comes in the middle of a change to the files: it waits for the
// change to be done.
void lockHandlerOut();
void letHandlerIn();

// Installs the handler, once per process.
void installCleanupHandler();

// The handler that installCleanupHandler() installs, which the tests call
// as Windows would. Windows calls it in a thread of its own. It closes and
// removes the pending temporary file, if any, and returns FALSE, on to the
// system's handler, which ends the process. Every change to the files after
// it waits for that end, so that no file changes meanwhile.
BOOL WINAPI endReplacementOnConsoleEvent(DWORD event);

}  // namespace vozavav
