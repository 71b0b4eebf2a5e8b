#include "interrupt_cleanup_posix.h"

#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX sigaction
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "atomic_file.h"

namespace vozavav {
namespace {

// The signals that end the process by default and come from outside the
// run, each of which removes the temporary file first. SIGPIPE and SIGXFSZ
// end it too, but the run ignores them and sees failed writes instead.
constexpr int CleanupSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,  // also called SIGPOLL
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

constexpr SignalSet signalBit(int signalNumber) { return SignalSet{1} << (signalNumber - 1); }

constexpr SignalSet cleanupSignalBits() {
  SignalSet bits = 0;
  for (int signalNumber : CleanupSignals) bits |= signalBit(signalNumber);
  return bits;
}

// The other signals that end the process by default, none of them sent by
// accident: SIGSTKFLT and the real-time signals 32 to 64. They are held
// back while the temporary file exists, so that none ends the run with the
// file still there; one that came meanwhile acts once the file is gone, in
// its place or removed. (Handlers for all of them would cost a system call
// each, every run.)
// (The crash signals, SIGKILL and SIGSTOP cannot be held back, or may not.)
constexpr SignalSet heldSignalBits() {
  SignalSet bits = 0;
#ifdef SIGSTKFLT
  bits |= signalBit(SIGSTKFLT);
#endif
  for (int signalNumber = 32; signalNumber <= 64; ++signalNumber) bits |= signalBit(signalNumber);
  return bits;
}

// Changes the signal mask as sigprocmask(2) does, `how` being SIG_BLOCK or
// SIG_SETMASK, and returns the mask before. Fails only for invalid
// arguments, which these never are. The kernel's call, since the C
// library's own calls leave out the two real-time signals it keeps for
// itself (32 and 33), which end a process all the same.
SignalSet changeSignalMask(int how, SignalSet signals) {
  SignalSet previous = 0;
  static_cast<void>(::syscall(SYS_rt_sigprocmask, how, &signals, &previous, sizeof signals));
  return previous;
}

// The temporary file a signal handler must remove: its name in the
// directory open as pendingDirectory. Both are written only while the
// handled signals are blocked, and read only by the handler.
char pendingName[AtomicFile::TemporaryNameSize];
int pendingDirectory = -1;
volatile sig_atomic_t pendingArmed = 0;

// The signal mask as it was before the temporary file was made, while the
// held signals are held back; signalsHeldBack is false otherwise.
SignalSet maskBeforeHolding = 0;
bool signalsHeldBack = false;

// Only async-signal-safe calls, none of whose failures could be reported:
// the process is ending either way. The other cleanup signals are blocked
// meanwhile, so the signal that ends the process is the one that came first.
extern "C" void removePendingAndDie(int signalNumber) {
  if (pendingArmed != 0) static_cast<void>(::unlinkat(pendingDirectory, pendingName, 0));
  static_cast<void>(::signal(signalNumber, SIG_DFL));
  static_cast<void>(::raise(signalNumber));
}

}  // namespace

CleanupSignalsBlocked::CleanupSignalsBlocked()
    : previous_(changeSignalMask(SIG_BLOCK, cleanupSignalBits() | heldSignalBits())) {}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  const bool holdBack = pendingArmed != 0 && !signalsHeldBack;
  if (holdBack) {
    maskBeforeHolding = previous_;
    signalsHeldBack = true;
  }
  static_cast<void>(
      changeSignalMask(SIG_SETMASK, holdBack ? previous_ | heldSignalBits() : previous_));
}

// An ignored signal (nohup, a background job) never ends the run. One call
// per signal installs the handler and reads what it replaced; where that was
// SIG_IGN, it is put back. With the cleanup signals blocked, a signal that
// arrives meanwhile waits, and setting SIG_IGN again discards it.
void installCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : CleanupSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : CleanupSignals) {
    struct sigaction previous {};
    // Without the handler an interrupt can leave a temporary file behind,
    // which is untidy but harmless: no failure here is worth stopping for.
    // Putting SIG_IGN back cannot fail, its arguments being ones the system
    // has just returned.
    if (sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      static_cast<void>(sigaction(signalNumber, &previous, nullptr));
    }
  }
}

void armCleanup(int directory, const char* name) {
  std::memcpy(pendingName, name, sizeof pendingName);
  pendingDirectory = directory;
  pendingArmed = 1;
}

void disarmCleanup() { pendingArmed = 0; }

void letHeldSignalsThrough() {
  if (!signalsHeldBack) return;
  signalsHeldBack = false;
  static_cast<void>(changeSignalMask(SIG_SETMASK, maskBeforeHolding));
}

}  // namespace vozavav
