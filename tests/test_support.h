// Helpers shared by the tests on POSIX: runs of the built programs, besides
// what test_files.h offers every platform.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for POSIX sigaction and kill
#include <sys/resource.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "test_files.h"

namespace vozavav::testing {

// Whether the tests and programs are built with AddressSanitizer, which
// holds memory (and address space) of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool Sanitized = true;
#else
inline constexpr bool Sanitized = false;
#endif
#else
inline constexpr bool Sanitized = false;
#endif

// How to start a program. Braces give the first two: {Stdout::Closed}, or
// {Stdout::Captured, {"--help"}}.
struct RunOptions {
  RunOptions(Stdout outMode = Stdout::Captured, std::vector<std::string> argumentList = {})
      : out(outMode), arguments(std::move(argumentList)) {}

  Stdout out;
  std::vector<std::string> arguments;  // the program name excluded
  std::filesystem::path input;         // the standard input; empty for /dev/null
  std::vector<int> ignoredSignals;     // start ignored, as a shell's nohup leaves them
  // Whether permission bits stop the program even when the tests run as
  // root: it then starts without the power to override them.
  bool permissionsApply = false;
  unsigned timeLimitSeconds = 0;  // if not 0, a longer run ends by SIGALRM
};

// The signals a started program finds at their defaults unless told to
// ignore them: every one that ends a process, and SIGPIPE.
inline constexpr int DefaultSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
    SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// A built program started in a scratch directory of the test.
class StartedProgram {
 public:
  // Starts `program` with `options.arguments` in `directory`, with umask 022,
  // no core dumps, standard input from `options.input`, standard error captured and
  // standard output as `options.out` says. It starts with no signal blocked,
  // the signals in `options.ignoredSignals` ignored and every signal in
  // DefaultSignals otherwise at its default, whatever the test process has.
  // A child that cannot set itself up exits with status 125, one that cannot
  // run `program` with 126. Aborts the tests if it cannot fork.
  StartedProgram(const std::string& program, const std::filesystem::path& directory,
                 const RunOptions& options = {})
      : outPath_(captures_ / "stdout"), errPath_(captures_ / "stderr") {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argvPointers;
    argvPointers.reserve(argv.size() + 1);
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    int brokenPipe[2] = {-1, -1};
    if (options.out == Stdout::BrokenPipe) {
      if (::pipe(brokenPipe) != 0) std::abort();
      ::close(brokenPipe[0]);  // nobody will ever read
    }

    // The terminal's program side is opened here, so that it is closed,
    // and reading the other side ends, however early the child ends.
    int terminalSide = -1;
    if (options.out == Stdout::Terminal) {
      std::array<char, 128> terminalName{};
      terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0 ||
          ::ptsname_r(terminal_, terminalName.data(), terminalName.size()) != 0) {
        std::abort();
      }
      terminalSide = ::open(terminalName.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminalSide < 0) std::abort();
    }
    const std::string inputPath = options.input.empty() ? "/dev/null" : options.input.string();

    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here on; nothing is allocated.
      const int in = ::open(inputPath.c_str(), O_RDONLY);
      const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int out = -1;
      switch (options.out) {
        case Stdout::Captured:
          out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          break;
        case Stdout::Null: out = ::open("/dev/null", O_WRONLY); break;
        case Stdout::Full: out = ::open("/dev/full", O_WRONLY); break;
        case Stdout::BrokenPipe: out = brokenPipe[1]; break;
        case Stdout::Terminal: out = terminalSide; break;
        case Stdout::Closed:
        case Stdout::ClosedWithStdin: break;
      }
      const bool outClosed =
          options.out == Stdout::Closed || options.out == Stdout::ClosedWithStdin;
      if (in < 0 || err < 0 || (out < 0 && !outClosed) || ::chdir(directory.c_str()) != 0) {
        ::_exit(125);
      }
      if (options.out == Stdout::ClosedWithStdin) {
        ::close(0);
      } else if (::dup2(in, 0) < 0) {
        ::_exit(125);
      }
      if (::dup2(err, 2) < 0) ::_exit(125);
      if (outClosed) {
        ::close(1);
      } else if (::dup2(out, 1) < 0) {
        ::_exit(125);
      }
      for (int fd : {in, out, err}) {
        if (fd > 2) ::close(fd);
      }
      ::umask(022);
      sigset_t noSignals;
      sigemptyset(&noSignals);
      if (pthread_sigmask(SIG_SETMASK, &noSignals, nullptr) != 0) ::_exit(125);
      for (int signalNumber : DefaultSignals) {
        if (::signal(signalNumber, SIG_DFL) == SIG_ERR) ::_exit(125);
      }
      const rlimit noCore{0, 0};
      if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(125);
      if (options.permissionsApply && ::geteuid() == 0) {
#if defined(__linux__)
        // Gone from the bounding set, these powers are not regained at exec.
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
          if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) ::_exit(125);
        }
#else
        ::_exit(125);
#endif
      }
      // An ignored signal stays ignored through exec.
      for (int signalNumber : options.ignoredSignals) {
        if (::signal(signalNumber, SIG_IGN) == SIG_ERR) ::_exit(125);
      }
      // A pending alarm too survives exec.
      if (options.timeLimitSeconds > 0) ::alarm(options.timeLimitSeconds);
      ::execv(argvPointers[0], argvPointers.data());
      ::_exit(126);
    }
    if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
    if (terminalSide >= 0) ::close(terminalSide);
  }

  // Kills and waits for a program that was never finished, so that a failed
  // check leaves no process behind.
  ~StartedProgram() {
    if (terminal_ >= 0) ::close(terminal_);
    if (pid_ <= 0) return;
    // Neither can fail for a child of this process that has not been waited for.
    static_cast<void>(::kill(pid_, SIGKILL));
    static_cast<void>(::waitpid(pid_, nullptr, 0));
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the program to end and returns how it went. Call it once.
  ProgramRun finish() {
    ProgramRun run;
    // The terminal is read as the program writes, until its last holder
    // closes it (EIO).
    std::string received;
    if (terminal_ >= 0) {
      std::array<char, 4096> chunk{};
      for (ssize_t count = 0; (count = ::read(terminal_, chunk.data(), chunk.size())) > 0;) {
        received.append(chunk.data(), static_cast<std::size_t>(count));
      }
    }
    int waitStatus = 0;
    rusage usage{};
    EXPECT_EQ(::wait4(pid_, &waitStatus, 0, &usage), pid_);
    pid_ = 0;
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    run.out = readFile(outPath_);
    if (terminal_ >= 0) {
      for (std::size_t at = 0; (at = received.find("\r\n", at)) != std::string::npos;) {
        received.erase(at, 1);
      }
      run.out = received;
    }
    run.err = readFile(errPath_);
    run.peakMemoryKiB = usage.ru_maxrss;
    return run;
  }

 private:
  TempDir captures_;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
  pid_t pid_ = 0;
  int terminal_ = -1;  // the pseudo-terminal's master side, with Stdout::Terminal
};

// Starts `program` as StartedProgram does and waits for it to end.
inline ProgramRun runProgram(const std::string& program, const std::filesystem::path& directory,
                             const RunOptions& options = {}) {
  return StartedProgram(program, directory, options).finish();
}

// The table that the real converter makes of `definitions`, converted in a
// scratch directory of its own.
inline std::string convertedTable(const std::string& definitions) {
  TempDir dir;
  writeFile(dir / "units.txt", definitions);
  const ProgramRun run = runProgram(VOZAVAV_EXECUTABLE, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  return readFile(dir / "vara.uni");
}

}  // namespace vozavav::testing
