// Helpers shared by the tests on every platform: scratch directories,
// whole-file I/O, table records and transcripts written out by hand, a
// table's file bytes in one piece, a small definition file with its table and
// transcript, and what a run of a built program gives.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "unit_table.h"

namespace vozavav::testing {

// The reasons the system gives for two failures, in its own numbering:
// errno on POSIX, GetLastError() on Windows.
#if defined(_WIN32)
constexpr int NoSuchFile = 2;        // ERROR_FILE_NOT_FOUND
constexpr int ReadOfADirectory = 1;  // ERROR_INVALID_FUNCTION
#else
constexpr int NoSuchFile = ENOENT;
constexpr int ReadOfADirectory = EISDIR;
#endif

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("vozavav-test-" + std::to_string(random() % 1000000000000));
      if (std::filesystem::create_directory(path_)) return;  // else the name was taken
    }
  }
  ~TempDir() {
    std::error_code ignored;  // a leftover scratch directory fails no test
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` as the whole of `path`; aborts the tests if it cannot.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// Returns the bytes of `path`, or nothing if it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of the table file that `table` makes, its categories first, in
// one piece.
inline std::string tableFileBytes(const UnitTable& table) {
  const UnitTable::FileBytes pieces = table.fileBytes();
  return std::string(pieces.categories) + std::string(pieces.units);
}

// Whether `name` is a temporary file's: "vozavav-", six letters or digits,
// ".tmp". (Written out: GCC's sanitized build warns inside std::regex.)
inline bool isTemporaryName(const std::string& name) {
  const std::string prefix = "vozavav-";
  const std::string suffix = ".tmp";
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Returns the names of the entries of `directory`, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One record as the table file holds it, from its parts written out by hand:
// the category number, the name length byte, `nameField` padded with zeros to
// the 16 bytes of the field (it must not be longer), and the factor's bits,
// lowest byte first. The length byte need not match the name, so that
// malformed records can be written too.
inline std::string record(unsigned char categoryNumber, unsigned char nameLength,
                          const std::string& nameField, std::uint64_t factorBits) {
  std::string bytes(1, static_cast<char>(categoryNumber));
  bytes += static_cast<char>(nameLength);
  bytes += nameField + std::string(16 - nameField.size(), '\0');
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((factorBits >> (8 * i)) & 0xFF);
  return bytes;
}

// The same with the length byte that of `name` (at most 16 bytes).
inline std::string record(unsigned char categoryNumber, const std::string& name,
                          std::uint64_t factorBits) {
  return record(categoryNumber, static_cast<unsigned char>(name.size()), name, factorBits);
}

// The converter's console text of `lines`: each ended by CR LF.
inline std::string transcript(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The lines every conversion run prints first.
inline const std::vector<std::string> Opening = {"",
                                                 "VOZAVAV 1.23",
                                                 "",
                                                 "Unit Conversion Setup for Vara",
                                                 "",
                                                 "Input: UNITS.TXT",
                                                 "Output: VARA.UNI",
                                                 ""};

// The whole transcript of a run that wrote its table: the opening, the
// `middle` lines (wrong lines, reached limits), then `summary` and the end.
inline std::string normalTranscript(const std::vector<std::string>& middle,
                                    const std::string& summary) {
  std::vector<std::string> lines = Opening;
  lines.insert(lines.end(), middle.begin(), middle.end());
  lines.insert(lines.end(), {summary, "New file VARA.UNI written to disk", "Done."});
  return transcript(lines);
}

// A few lines of each kind, LF and CR alone among the line ends.
inline const std::string SmallDefinitions =
    "Units for the test\r\n"  // 1: ignored
    "0 Length\r\n"            // 2
    "1 Metre\r\n"             // 3
    "1000 Kilometre\n"        // 4: LF alone ends a line too
    "5\r\n"                   // 5: wrong, no name
    "0 Mass\r"                // 6: CR alone
    "0.001 Gram\r\n"          // 7
    "1,5 Pound\r\n";          // 8: wrong, a comma

// What the converter writes from SmallDefinitions.
inline const std::string SmallTable =
    record(0, "Length", 0) + record(0, "Mass", 0) + record(1, "Metre", 0x3FF0000000000000) +
    record(1, "Kilometre", 0x408F400000000000) + record(2, "Gram", 0x3F50624DD2F1A9FC);
inline const std::string SmallTranscript =
    normalTranscript({"Wrong data in line 5", "Wrong data in line 8"}, "3 units in 2 categories");

// Where a started program's standard output goes.
enum class Stdout {
  Captured,         // to a file, returned as ProgramRun::out
  Null,             // the null device
  Closed,           // none at all: descriptor 1 closed, or on Windows no handle, as for a
                    // program started without a console
  ClosedWithStdin,  // POSIX only: 0 and 1 are closed, so the first file the program opens
                    // gets 0 and the next 1
  Full,             // POSIX only: /dev/full, where every write fails with ENOSPC
  BrokenPipe,       // a pipe whose reading end was closed before the program started
  Terminal,         // POSIX only: a pseudo-terminal, returned as ProgramRun::out with its
                    // CR LF line ends made LF again
};

// How a program run ended and what it wrote.
struct ProgramRun {
  // The exit status; on POSIX, 128 plus the signal that ended the program.
  long long status = -1;
  std::string out;  // empty unless the output was Stdout::Captured or Stdout::Terminal
  std::string err;
  // POSIX only: the most memory the process held, in KiB. A forked child
  // starts out holding what the test process holds, so only runs started
  // from the same state of the test process compare.
  long peakMemoryKiB = 0;
};

}  // namespace vozavav::testing
