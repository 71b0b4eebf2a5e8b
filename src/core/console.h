// Writing whole lines to a file or standard stream through one buffer: the
// converter's console transcript, and the tools' output.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "system_io.h"

namespace vozavav {

// The line terminator that a LineWriter appends to each line it writes: CR LF
// in the converter's console transcript, LF in the tools' output.
enum class LineTerminator { CrLf, Lf };

// When buffered lines are written out, besides when the buffer is full and
// at flush().
enum class Flushing {
  EachLineOnTerminal,  // after each line when the file is a terminal
  WhenFull,            // never otherwise
};

// Lines ended by a line terminator of the owner's choice, gathered in a buffer and
// written out as it fills. After a failed write nothing more is written, and
// the reason for the failure is kept. Made as a Console, whose buffer the
// caller gives it, or as the tools' ToolOutput (tool_output.h).
class LineWriter {
 public:
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Writes the pieces, then the line terminator, as one line.
  void writeLine(std::initializer_list<std::string_view> pieces);
  void writeLine(std::string_view text) { writeLine({text}); }

  // Writes `text` as the beginning of a line, or more of it, which a later
  // writeLine() ends.
  void write(std::string_view text) { append(text); }
  // The same for `bytes` that come from outside the program (a path, a
  // name), shown as VisibleText (visible_text.h) shows them.
  void writeVisible(std::string_view bytes);

  // Writes `lines` as they stand, each already ended.
  void writeLines(std::string_view lines);

  // Writes out whatever is buffered. Returns false if this or any earlier
  // write failed.
  bool flush();

  // Why the write that failed did, or none if none did.
  SystemError systemError() const { return systemError_; }

 protected:
  // `buffer` holds `capacity` bytes and outlives the writer.
  LineWriter(FileHandle fd, LineTerminator terminator, Flushing flushing, char* buffer,
             std::size_t capacity);
  ~LineWriter() = default;

 private:
  void append(std::string_view text);
  void lineWritten();

  FileHandle fd_;
  bool carriageReturn_;  // each line terminator begins with a CR
  bool flushEachLine_;
  SystemError systemError_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// The converter's console buffer. Left uninitialised: only the bytes written
// are ever read, and zeroing it would touch pages that a short transcript
// never reaches. Best kept in static storage: on the stack, every page of it
// is touched on entry where stack clash protection probes the frame.
struct ConsoleBuffer {
  static constexpr std::size_t Capacity = 8192;
  std::array<char, Capacity> bytes;
};

// The converter's console transcript (and its error stream): lines ended by
// CR LF, written out line by line only when `fd` is a terminal, through
// `buffer`, which outlives the console and serves no other writer meanwhile.
class Console final : public LineWriter {
 public:
  Console(FileHandle fd, ConsoleBuffer& buffer)
      : LineWriter(fd, LineTerminator::CrLf, Flushing::EachLineOnTerminal, buffer.bytes.data(),
                   ConsoleBuffer::Capacity) {}
};

}  // namespace vozavav
