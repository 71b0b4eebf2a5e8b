#include "console.h"

#include <algorithm>

#include "system_io.h"
#include "visible_text.h"

namespace vozavav {
namespace {

// Copies `count` bytes to `destination`, which has room for `room`. Where the
// C library checks copies (_FORTIFY_SOURCE), it checks this one against the
// buffer's real room too, which the compiler cannot see through a pointer.
void copyInto(char* destination, std::size_t room, const char* source, std::size_t count) {
#if defined(_FORTIFY_SOURCE) && _FORTIFY_SOURCE > 0 && defined(__GNUC__)
  __builtin___memcpy_chk(destination, source, count, room);
#else
  static_cast<void>(room);
  std::copy(source, source + count, destination);
#endif
}

}  // namespace

LineWriter::LineWriter(FileHandle fd, LineTerminator terminator, Flushing flushing, char* buffer,
                       std::size_t capacity)
    : fd_(fd),
      carriageReturn_(terminator == LineTerminator::CrLf),
      flushEachLine_(flushing == Flushing::EachLineOnTerminal && isTerminal(fd)),
      buffer_(buffer),
      capacity_(capacity) {}

void LineWriter::append(std::string_view text) {
  while (!text.empty() && !systemError_) {
    if (used_ == capacity_) flush();  // a failure stops the loop through systemError_
    const std::size_t count = std::min(text.size(), capacity_ - used_);
    copyInto(buffer_ + used_, capacity_ - used_, text.data(), count);
    used_ += count;
    text.remove_prefix(count);
  }
}

void LineWriter::lineWritten() {
  if (flushEachLine_) flush();
}

void LineWriter::writeLine(std::initializer_list<std::string_view> pieces) {
  // A large file may have tens of thousands of wrong lines: a line that fits
  // in the buffer is copied in straight away.
  std::size_t size = carriageReturn_ ? 2 : 1;
  for (std::string_view piece : pieces) size += piece.size();
  if (!systemError_ && size <= capacity_ - used_) {
    char* out = buffer_ + used_;
    for (std::string_view piece : pieces) out = std::copy(piece.begin(), piece.end(), out);
    if (carriageReturn_) *out++ = '\r';
    *out = '\n';
    used_ += size;
  } else {
    for (std::string_view piece : pieces) append(piece);
    append(carriageReturn_ ? "\r\n" : "\n");
  }
  lineWritten();
}

void LineWriter::writeVisible(std::string_view bytes) {
  VisibleText shown(bytes);
  for (std::string_view piece = shown.next(); !piece.empty(); piece = shown.next()) append(piece);
}

void LineWriter::writeLines(std::string_view lines) {
  append(lines);
  lineWritten();
}

bool LineWriter::flush() {
  if (!systemError_ && used_ > 0 && !writeAll(fd_, buffer_, used_)) {
    systemError_ = lastSystemError();
  }
  used_ = 0;
  return !systemError_;
}

}  // namespace vozavav
