#include "interrupt_cleanup_windows.h"

namespace vozavav {
namespace {

// Guards the pending temporary file: held by every change to the files, and
// by the handler, which never gives it back.
SRWLOCK pendingLock = SRWLOCK_INIT;
PendingTemporaryFile pending;

}  // namespace

PendingTemporaryFile& pendingTemporaryFile() { return pending; }

void lockHandlerOut() { ::AcquireSRWLockExclusive(&pendingLock); }

void letHandlerIn() { ::ReleaseSRWLockExclusive(&pendingLock); }

void installCleanupHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Without the handler an interrupt can leave a temporary file behind,
  // which is untidy but harmless: no failure here is worth stopping for.
  static_cast<void>(::SetConsoleCtrlHandler(endReplacementOnConsoleEvent, TRUE));
}

// The lock is never given back: the process is ending, and the main thread
// must not touch the files meanwhile.
BOOL WINAPI endReplacementOnConsoleEvent(DWORD /*event*/) {
  ::AcquireSRWLockExclusive(&pendingLock);
  // Nothing could be reported: the process is ending either way.
  if (pending.file != INVALID_HANDLE_VALUE) static_cast<void>(::CloseHandle(pending.file));
  if (!pending.path.empty()) static_cast<void>(::DeleteFileW(pending.path.c_str()));
  return FALSE;  // on to the system's handler, which ends the process
}

}  // namespace vozavav
