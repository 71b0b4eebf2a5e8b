// Windows helpers shared by system_io_windows.cpp and atomic_file_windows.cpp,
// beyond what system_io.h offers every platform.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "system_io.h"

namespace vozavav {

// A handle as a FileHandle and back. Kernel handles are significant in their
// low 32 bits only, so HandleToLong and LongToHandle lose nothing.
inline HANDLE toHandle(FileHandle file) { return LongToHandle(file); }
inline FileHandle fromHandle(HANDLE handle) { return HandleToLong(handle); }

// The longest path Windows takes, in UTF-16 units, with its null.
constexpr std::size_t MaxWidePath = 32768;

// A path in UTF-16, as Windows takes it, held in place. Best kept in static
// storage: it is 64 KiB.
class WidePath {
 public:
  constexpr WidePath() = default;

  // Sets the path to `text`, UTF-8, widened as widen() does. Returns false,
  // leaving it empty, if it does not fit.
  bool assign(std::string_view text);

  // NOLINTNEXTLINE(readability-identifier-naming): named as std::wstring names it
  const wchar_t* c_str() const { return units_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    size_ = 0;
    units_[0] = L'\0';
  }

 private:
  std::size_t size_ = 0;
  wchar_t units_[MaxWidePath] = {};
};

// UTF-8 to UTF-16, into `wide`, which holds `capacity` units, the null that
// ends them included. Each character is read as decodeUtf8() reads it, with
// surrogates accepted: unpaired surrogates, which Windows names may hold,
// travel as three-byte sequences (generalised UTF-8), so that
// widen(narrow(name)) gives back every name exactly. A byte that begins no
// character becomes U+FFFD. Returns the units written, without the null, or
// `capacity` if they do not fit.
std::size_t widen(std::string_view text, wchar_t* wide, std::size_t capacity);

// UTF-16 to UTF-8, the inverse of widen(), into `bytes`, which holds
// `capacity` bytes. Returns the bytes written, or `capacity` + 1 if they do
// not fit. Three bytes a unit always do.
std::size_t narrow(const wchar_t* text, std::size_t length, char* bytes, std::size_t capacity);

}  // namespace vozavav
