// Helpers shared by the tests on every platform: scratch directories,
// whole-file I/O, and table records and transcripts written out by hand.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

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

}  // namespace vozavav::testing
