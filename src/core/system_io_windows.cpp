#include "system_io_windows.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

#include "utf8.h"

namespace vozavav {

namespace {

// The longest single ReadFile or WriteFile: its count is a DWORD.
constexpr std::size_t MaxTransfer = 1U << 30;

}  // namespace

std::size_t widen(std::string_view text, wchar_t* wide, std::size_t capacity) {
  std::size_t written = 0;
  const auto put = [&](std::uint32_t unit) {
    if (written + 1 >= capacity) return false;  // room for the null too
    wide[written++] = static_cast<wchar_t>(unit);
    return true;
  };
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    std::size_t length = decodeUtf8(text, i, code, Surrogates::Accepted);
    if (length == 0) {  // no character begins here: one byte is passed over
      code = 0xFFFD;
      length = 1;
    }
    i += length;
    const bool fits = code >= 0x10000 ? put(0xD800 + ((code - 0x10000) >> 10)) &&
                                            put(0xDC00 + ((code - 0x10000) & 0x3FF))
                                      : put(code);
    if (!fits) return capacity;
  }
  if (capacity == 0) return capacity;
  wide[written] = L'\0';
  return written;
}

std::size_t narrow(const wchar_t* text, std::size_t length, char* bytes, std::size_t capacity) {
  std::size_t written = 0;
  const auto put = [&](std::uint32_t byte) {
    if (written >= capacity) return false;
    bytes[written++] = static_cast<char>(byte);
    return true;
  };
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(text[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length) {
      const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    bool fits = true;
    if (code < 0x80) {
      fits = put(code);
    } else if (code < 0x800) {
      fits = put(0xC0 | (code >> 6)) && put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      fits =
          put(0xE0 | (code >> 12)) && put(0x80 | ((code >> 6) & 0x3F)) && put(0x80 | (code & 0x3F));
    } else {
      fits = put(0xF0 | (code >> 18)) && put(0x80 | ((code >> 12) & 0x3F)) &&
             put(0x80 | ((code >> 6) & 0x3F)) && put(0x80 | (code & 0x3F));
    }
    if (!fits) return capacity + 1;
  }
  return written;
}

bool WidePath::assign(std::string_view text) {
  size_ = widen(text, units_, MaxWidePath);
  if (size_ < MaxWidePath) return true;
  clear();
  return false;
}

SystemError lastSystemError() {
  const DWORD error = ::GetLastError();
  return SystemError(static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE));
}

std::string_view describeSystemError(SystemError error) {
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
  static char described[1536];  // three bytes a unit of `text`
  if (length == 0) {
    constexpr std::string_view Unknown = "Unknown error ";
    std::memcpy(described, Unknown.data(), Unknown.size());
    const std::to_chars_result digits =
        std::to_chars(described + Unknown.size(), described + sizeof described, code);
    return {described, static_cast<std::size_t>(digits.ptr - described)};
  }
  // The texts end in a period and a line end, which a message line has of its own.
  while (length > 0 && (std::iswspace(text[length - 1]) != 0 || text[length - 1] == L'.')) --length;
  return {described, narrow(text, length, described, sizeof described)};
}

FileHandle standardOutput() { return fromHandle(::GetStdHandle(STD_OUTPUT_HANDLE)); }

FileHandle standardError() { return fromHandle(::GetStdHandle(STD_ERROR_HANDLE)); }

void surviveFailedWrites() {
  // Windows ends no process for writing to a closed pipe: WriteFile fails.
  // A drive that is not ready fails its call too, instead of asking the
  // user in a dialog box.
  static_cast<void>(::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

FileHandle openForReading(const char* path, ReadableFiles files) {
  static WidePath name;  // 64 KiB: kept off the stack
  if (!name.assign(path)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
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
  if (file == INVALID_HANDLE_VALUE) return -1;
  // A directory opened for backup semantics is a disk file too.
  if (files == ReadableFiles::Stored && ::GetFileType(file) != FILE_TYPE_DISK) {
    static_cast<void>(::CloseHandle(file));  // only opened
    ::SetLastError(static_cast<DWORD>(NotRegularFile.code()));
    return -1;
  }
  return fromHandle(file);
}

bool isRegularFile(FileHandle fd) {
  HANDLE file = toHandle(fd);
  if (::GetFileType(file) != FILE_TYPE_DISK) return false;  // a pipe, a console, a device
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file, &information) == 0) return false;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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

bool pathsUseBackslashes() { return true; }

}  // namespace vozavav
