// The definition file: reading it line by line, and classifying each line as
// ignored, wrong, a category or a unit.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "unit_table.h"

namespace vozavav {

// Bytes of a line past this many are passed over.
constexpr std::size_t MaxLineLength = 255;

// The definition file is read in blocks of this many bytes.
constexpr std::size_t ReadBlockSize = std::size_t{64} * 1024;

// Ends the input wherever it stands (^Z).
constexpr char EndOfInput = '\x1a';

enum class LineKind { Ignored, Wrong, Category, Unit };

struct DefinitionLine {
  LineKind kind = LineKind::Ignored;
  double factor = 0.0;    // +0.0 for a Category, the non-zero value for a Unit
  std::string_view name;  // at most MaxNameLength bytes of the classified line
};

// Classifies one line. A line that is empty or does not begin with a decimal
// digit is Ignored. Otherwise the bytes before the first space are the number
// field and the bytes after it the name, cut to MaxNameLength; a line with no
// space or an invalid number field is Wrong, a number whose double is 0.0
// makes a Category, and any other a Unit with that factor. The returned name
// views into `line`.
DefinitionLine classifyLine(std::string_view line);

// Reads the definition file as a stream of lines, in constant memory. A line
// ends at CR LF, CR or LF; the first ^Z ends the input, and nothing after it
// is read.
class DefinitionReader {
 public:
  DefinitionReader() = default;
  DefinitionReader(const DefinitionReader&) = delete;
  DefinitionReader& operator=(const DefinitionReader&) = delete;
  ~DefinitionReader();

  // Opens `path` for reading. Returns false, with errno set, if it cannot be
  // opened.
  bool openDefinitionFile(const char* path);

  // Returns the next line without its line end, cut to MaxLineLength bytes.
  // The view stays valid until the next call. Past the end of the input, or
  // after a failed read, the line is empty. A read that fails ends the line
  // there and is reported by readFailed().
  std::string_view readDefinitionLine();

  // True when no line is left: the file is exhausted, the next byte is ^Z,
  // or a read has failed. Call after readDefinitionLine(), which the first
  // line always needs, even that of an empty file.
  bool definitionFileAtEnd();

  // True once a read has failed; errorNumber() tells why.
  bool readFailed() const { return readErrno_ != 0; }
  int errorNumber() const { return readErrno_; }

 private:
  // Reads the next block. Returns false at the end of the file or on failure.
  bool refill();

  int fd_ = -1;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
  int readErrno_ = 0;
  std::array<char, MaxLineLength> line_{};
  std::array<char, ReadBlockSize> block_{};
};

}  // namespace vozavav
