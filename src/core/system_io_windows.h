// Windows helpers shared by system_io_windows.cpp and atomic_file_windows.cpp,
// beyond what system_io.h offers every platform.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "system_io.h"

namespace vozavav {

// A handle as a FileHandle and back. Kernel handles are significant in their
// low 32 bits only, so HandleToLong and LongToHandle lose nothing.
inline HANDLE toHandle(FileHandle file) { return LongToHandle(file); }
inline FileHandle fromHandle(HANDLE handle) { return HandleToLong(handle); }

// UTF-8 to UTF-16. Unpaired surrogates, which Windows names may hold, travel
// as three-byte sequences (generalised UTF-8), so that widen(narrow(name))
// gives back every name exactly. A byte that begins no valid sequence
// becomes U+FFFD.
std::wstring widen(const char* text);

// UTF-16 to UTF-8, the inverse of widen().
std::string narrow(const wchar_t* text, std::size_t length);

}  // namespace vozavav
