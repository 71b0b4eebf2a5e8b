// Writing whole lines to a file or standard stream through one buffer: the
// converter's console transcript, and the tools' output.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "system_io.h"

namespace vozavav {

// When buffered lines are written out, besides when the buffer is full and
// at flush().
enum class Flushing {
  EachLineOnTerminal,  // after each line when the file is a terminal
  WhenFull,            // never otherwise
};

// Lines ended by a line end of the owner's choice, gathered in a buffer and
// written out as it fills. After a failed write nothing more is written, and
// the reason for the failure is kept. Made through BufferedLineWriter, which
// holds the buffer.
class LineWriter {
 public:
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Writes the pieces, then the line end, as one line.
  void writeLine(std::initializer_list<std::string_view> pieces);
  void writeLine(std::string_view text) { writeLine({text}); }

  // Writes `lines` as they stand, each already ended.
  void writeLines(std::string_view lines);

  // Writes out whatever is buffered. Returns false if this or any earlier
  // write failed.
  bool flush();

  // Why the write that failed did, or none if none did.
  SystemError systemError() const { return systemError_; }

 protected:
  // `buffer` holds `capacity` bytes and outlives the writer; so does the
  // text of `lineEnd`.
  LineWriter(FileHandle fd, std::string_view lineEnd, Flushing flushing, char* buffer,
             std::size_t capacity);
  ~LineWriter() = default;

 private:
  void append(std::string_view text);
  void lineWritten();

  FileHandle fd_;
  std::string_view lineEnd_;
  bool flushEachLine_;
  SystemError systemError_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// The buffer of a BufferedLineWriter, a base of its own so that it exists
// before the LineWriter that is given it. Left uninitialised: only the bytes
// written are ever read, and zeroing it would touch pages that a short
// transcript never reaches.
template <std::size_t Capacity>
struct LineBuffer {
  std::array<char, Capacity> bytes;
};

// A LineWriter with a buffer of `Capacity` bytes of its own.
template <std::size_t Capacity>
class BufferedLineWriter : private LineBuffer<Capacity>, public LineWriter {
 public:
  BufferedLineWriter(FileHandle fd, std::string_view lineEnd, Flushing flushing)
      : LineWriter(fd, lineEnd, flushing, this->bytes.data(), Capacity) {}
};

// The converter's console transcript (and its error stream): lines ended by
// CR LF, written out line by line only when `fd` is a terminal.
class Console final : public BufferedLineWriter<8192> {
 public:
  explicit Console(FileHandle fd) : BufferedLineWriter(fd, "\r\n", Flushing::EachLineOnTerminal) {}
};

// A tool's standard output: lines ended by LF, written out 64 KiB at a time
// and at flush(), on a terminal too.
class ToolOutput final : public BufferedLineWriter<std::size_t{64} * 1024> {
 public:
  explicit ToolOutput(FileHandle fd) : BufferedLineWriter(fd, "\n", Flushing::WhenFull) {}
};

}  // namespace vozavav
