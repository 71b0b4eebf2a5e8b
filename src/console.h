// The console transcript: whole lines, each ended by CR LF, written through
// one buffer.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "system_io.h"

namespace vozavav {

// A whole number written in decimal, without leading spaces or zeros, for
// use as one piece of a console line.
class Decimal {
 public:
  explicit Decimal(long long value);
  operator std::string_view() const { return std::string_view(digits_.data(), length_); }

 private:
  std::array<char, 24> digits_{};
  std::size_t length_ = 0;
};

class Console {
 public:
  // Writes to `fd`. Lines are buffered, and flushed line by line only when
  // `fd` is a terminal.
  explicit Console(FileHandle fd);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes the pieces, then CR LF, as one line. Does nothing once a write
  // has failed.
  void writeLine(std::initializer_list<std::string_view> pieces);
  void writeLine(std::string_view text) { writeLine({text}); }

  // Writes out whatever is buffered. Returns false if this or any earlier
  // write failed; after a failure nothing more is written.
  bool flush();

  bool failed() const { return failed_; }

 private:
  void append(std::string_view text);

  FileHandle fd_;
  bool flushEachLine_;
  bool failed_ = false;
  std::size_t used_ = 0;
  // Left uninitialised: only the first used_ bytes are ever read, and zeroing
  // it would touch pages that a short transcript never reaches.
  std::array<char, 8192> buffer_;
};

}  // namespace vozavav
