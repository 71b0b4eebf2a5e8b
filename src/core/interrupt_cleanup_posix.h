// Removing a replacement's temporary file when a signal ends the process,
// for atomic_file_posix.cpp. The signals that would end the process (HUP,
// INT, QUIT, TERM, ALRM, USR1, USR2, VTALRM, PROF, XCPU, IO, PWR) remove
// the armed temporary file and then end it by the same signal; a signal the
// caller ignores stays ignored. The other signals that end a process by
// default and may be held back (STKFLT and the real-time signals) wait while
// a temporary file is armed, and act once it is gone.
#pragma once

#include <cstdint>

namespace vozavav {

// A set of signals, as the kernel takes it: bit n - 1 for signal n.
using SignalSet = std::uint64_t;

// Blocks the cleanup signals and holds back the held ones for its lifetime,
// so that the handler never sees a half-updated name or a file that exists
// but is not yet armed. If a temporary file is armed at its end, the held
// signals stay held back until letHeldSignalsThrough().
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  SignalSet previous_;
};

// Installs the handler for every cleanup signal the caller has not chosen
// to ignore, once per process. Call with the cleanup signals blocked.
void installCleanupHandlers();

// From now on a cleanup signal removes the temporary file `name` (a name of
// AtomicFile::TemporaryNameSize bytes with its null) in the open
// `directory`. Call with the cleanup signals blocked.
void armCleanup(int directory, const char* name);

// From now on a cleanup signal removes nothing. A signal that comes while
// the file is being put in place needs nothing blocked: before the rename
// it removes the file, after it it finds no file of that name.
void disarmCleanup();

// Lets the held signals through, once no temporary file is left: one that
// came meanwhile ends the process now.
void letHeldSignalsThrough();

}  // namespace vozavav
