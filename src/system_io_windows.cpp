#include "system_io_windows.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>

namespace vozavav {
namespace {

// Whether `byte` continues a UTF-8 sequence (10xxxxxx).
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The longest single ReadFile or WriteFile: its count is a DWORD.
constexpr std::size_t MaxTransfer = 1U << 30;

}  // namespace

std::wstring widen(const char* text) {
  std::wstring wide;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes != 0) {
    const unsigned char lead = *bytes;
    std::size_t length = 1;
    std::uint32_t code = lead;
    std::uint32_t least = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07U;
      least = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0FU;
      least = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1FU;
      least = 0x80;
    } else if (lead >= 0x80) {
      code = 0xFFFD;  // a stray continuation byte, or a lead byte no UTF-8 uses
    }
    std::size_t i = 1;
    for (; i < length && isContinuation(bytes[i]); ++i) code = (code << 6) | (bytes[i] & 0x3FU);
    if (i < length || code < least || code > 0x10FFFF) {
      code = 0xFFFD;  // cut short, overlong or out of range: one byte is passed over
      length = 1;
    }
    bytes += length;
    if (code >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
  }
  return wide;
}

std::string narrow(const wchar_t* text, std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(text[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length) {
      const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code < 0x800) {
      bytes += static_cast<char>(0xC0 | (code >> 6));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes += static_cast<char>(0xE0 | (code >> 12));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (code >> 18));
      bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return bytes;
}

SystemError lastSystemError() {
  const DWORD error = ::GetLastError();
  return SystemError(static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE));
}

std::string systemErrorText(SystemError error) {
  if (error == NotRegularFile) return "Not a regular file";
  const auto code = static_cast<DWORD>(error.code());
  wchar_t text[512];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length =
      ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                       sizeof text / sizeof text[0], nullptr);
  // Windows without the English texts: its own language.
  if (length == 0) {
    length = ::FormatMessageW(flags, nullptr, code, 0, text, sizeof text / sizeof text[0], nullptr);
  }
  if (length == 0) return "Unknown error " + std::to_string(code);
  // The texts end in a period and a line end, which a message line has of its own.
  while (length > 0 && (std::iswspace(text[length - 1]) != 0 || text[length - 1] == L'.')) --length;
  return narrow(text, length);
}

FileHandle standardOutput() { return fromHandle(::GetStdHandle(STD_OUTPUT_HANDLE)); }

FileHandle standardError() { return fromHandle(::GetStdHandle(STD_ERROR_HANDLE)); }

void surviveFailedWrites() {
  // Windows ends no process for writing to a closed pipe: WriteFile fails.
  // A drive that is not ready fails its call too, instead of asking the
  // user in a dialog box.
  static_cast<void>(::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // argv holds the arguments in the ANSI code page, which cannot spell every
  // name; the UTF-16 command line can.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(wide[i], std::wcslen(wide[i])));
  static_cast<void>(::LocalFree(wide));  // fails only for a block not allocated so
  // "/?" alone asks for help, as it does of Windows' own commands.
  if (arguments.size() == 1 && arguments.front() == "/?") arguments.front() = "--help";
  return arguments;
}

FileHandle openForReading(const char* path) {
  const std::wstring name = widen(path);
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A directory opens only for backup semantics, and then fails to read,
    // as a directory does on POSIX.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      file = ::CreateFileW(name.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    } else {
      ::SetLastError(ERROR_ACCESS_DENIED);
    }
  }
  return file == INVALID_HANDLE_VALUE ? -1 : fromHandle(file);
}

std::ptrdiff_t readSome(FileHandle fd, void* buffer, std::size_t size) {
  DWORD count = 0;
  if (::ReadFile(toHandle(fd), buffer, static_cast<DWORD>(std::min(size, MaxTransfer)), &count,
                 nullptr) == 0) {
    // The far end of a pipe closed: the end of the input.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(count);
}

bool writeAll(FileHandle fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (::WriteFile(toHandle(fd), next, static_cast<DWORD>(std::min(size, MaxTransfer)), &written,
                    nullptr) == 0) {
      return false;
    }
    if (written == 0) {  // no progress and no error: treat as a full device
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    next += written;
    size -= written;
  }
  return true;
}

FileHandle openStandardInput() {
  HANDLE process = ::GetCurrentProcess();
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (::DuplicateHandle(process, input, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    return -1;
  }
  return fromHandle(copy);
}

bool isTerminal(FileHandle file) {
  DWORD mode = 0;
  return ::GetConsoleMode(toHandle(file), &mode) != 0;
}

bool enableTerminalColour(FileHandle file) {
  DWORD mode = 0;
  if (::GetConsoleMode(toHandle(file), &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(toHandle(file), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void closeQuietly(FileHandle fd) {
  if (fd >= 0) static_cast<void>(::CloseHandle(toHandle(fd)));
}

}  // namespace vozavav
