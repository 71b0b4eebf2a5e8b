// What replacing a file does alike on every platform: the order of the steps,
// the temporary file's name and how often a taken one is tried again, and how
// a failure is recorded. The platforms' own steps are in atomic_file_posix.cpp
// and atomic_file_windows.cpp.
#include "atomic_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vozavav {
namespace {

// Taken names are rare: even a directory full of leftovers from killed runs
// holds a hundred names only by design.
constexpr int MaxNameAttempts = 100;

constexpr char TemporaryPrefix[] = "vozavav-";
constexpr char TemporarySuffix[] = ".tmp";
constexpr int TemporaryRandomLength = 6;

// Writes the temporary name whose six letters and digits come from `random`
// into `name`.
template <std::size_t Size>
void writeTemporaryName(std::uint64_t random, char (&name)[Size]) {
  static_assert(Size ==
                sizeof TemporaryPrefix - 1 + TemporaryRandomLength + sizeof TemporarySuffix);
  static constexpr char Alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::uint64_t AlphabetSize = sizeof Alphabet - 1;
  char* next = name;
  std::memcpy(next, TemporaryPrefix, sizeof TemporaryPrefix - 1);
  next += sizeof TemporaryPrefix - 1;
  for (int i = 0; i < TemporaryRandomLength; ++i) {
    *next++ = Alphabet[random % AlphabetSize];  // 62^6 of 2^64: the bias is nil
    random /= AlphabetSize;
  }
  std::memcpy(next, TemporarySuffix, sizeof TemporarySuffix);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::create(const char* path) { return locate(path) && create(); }

bool AtomicFile::locate(const char* path) {
  discard();
  notes_ = ReplacementNotes{};
  replaced_ = false;
  if (!targetPath_.assign(path)) return fail(PathTooLong, path);
  located_ = locateTarget();
  return located_;
}

bool AtomicFile::create() {
  if (!located_) return fail(noTemporaryFile(), targetPath_);
  located_ = false;
  return findReplaceableTarget() && createTemporaryFile();
}

SystemError AtomicFile::createUnderFreshName() {
  // A short name of our own, whatever the target's name, with a random part
  // that nobody can foresee to take before us: a name taken all the same, by
  // another run or by a file a killed run left, only moves us on to another.
  SystemError failure;
  for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
    std::uint64_t random = 0;
    if (const SystemError noRandom = randomNameBits(random)) return noRandom;
    char name[TemporaryNameSize];
    writeTemporaryName(random, name);
    const NameAttempt created = createExclusively(name);
    failure = created.error;
    if (!failure || !created.nameTaken) break;
  }
  return failure;
}

bool AtomicFile::writePieces(std::initializer_list<std::string_view> pieces) const {
  return std::all_of(pieces.begin(), pieces.end(), [this](std::string_view piece) {
    return writeAll(fd_, piece.data(), piece.size());
  });
}

bool AtomicFile::commit(std::initializer_list<std::string_view> pieces) {
  if (fd_ < 0) return fail(noTemporaryFile(), targetPath_);
  if (const SystemError failure = writeAndPutInPlace(pieces)) return fail(failure, targetPath_);
  // Only now may a failure come with the target already replaced.
  if (const SystemError failure = flushDirectory()) return fail(failure, targetPath_);
  return true;
}

SystemError AtomicFile::writeAndPutInPlace(std::initializer_list<std::string_view> pieces) {
  const CleanupKeptAway keptAway;
  const bool flushed = writePieces(pieces) && flushTemporaryFile();
  SystemError failure = flushed ? SystemError() : lastSystemError();
  // A failing close may report a lost write, so it counts as a failure.
  if (!closeTemporaryFile() && flushed) failure = lastSystemError();
  if (!failure) failure = putInTargetsPlace();
  if (!failure) {
    replaced_ = true;
    forgetTemporaryFile();
  }
  return failure;
}

bool AtomicFile::fail(SystemError error, std::string_view path) {
  discard();
  error_.systemError = error;
  // A path too long to keep is shown by its end, which names the file.
  if (!error_.path.assign(path)) {
    static_cast<void>(error_.path.assign({"...", sliceOf(path, path.size() - (MaxPathBytes - 4))}));
  }
  error_.creatingTemporaryFile = false;
  return false;
}

bool AtomicFile::failCreatingTemporaryFile(SystemError error, std::string_view directory) {
  fail(error, directory.empty() ? "." : directory);
  error_.creatingTemporaryFile = true;
  return false;
}

}  // namespace vozavav
