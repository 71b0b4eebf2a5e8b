#include "console.h"

#include <algorithm>
#include <charconv>

#include "system_io.h"

namespace vozavav {
namespace {

constexpr std::string_view LineEnd = "\r\n";

}  // namespace

Decimal::Decimal(long long value) {
  length_ = static_cast<std::size_t>(
      std::to_chars(digits_.data(), digits_.data() + digits_.size(), value).ptr - digits_.data());
}

Console::Console(int fd) : fd_(fd), flushEachLine_(isTerminal(fd)) {}

void Console::append(std::string_view text) {
  while (!text.empty() && !failed_) {
    if (used_ == buffer_.size()) flush();  // a failure stops the loop through failed_
    const std::size_t count = std::min(text.size(), buffer_.size() - used_);
    text.copy(buffer_.data() + used_, count);
    used_ += count;
    text.remove_prefix(count);
  }
}

void Console::writeLine(std::initializer_list<std::string_view> pieces) {
  // A large file may have tens of thousands of wrong lines: a line that fits
  // in the buffer is copied in straight away.
  std::size_t size = LineEnd.size();
  for (std::string_view piece : pieces) size += piece.size();
  if (!failed_ && size <= buffer_.size() - used_) {
    char* out = buffer_.data() + used_;
    for (std::string_view piece : pieces) out = std::copy(piece.begin(), piece.end(), out);
    std::copy(LineEnd.begin(), LineEnd.end(), out);
    used_ += size;
  } else {
    for (std::string_view piece : pieces) append(piece);
    append(LineEnd);
  }
  if (flushEachLine_) flush();
}

bool Console::flush() {
  if (!failed_ && used_ > 0 && !writeAll(fd_, buffer_.data(), used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

}  // namespace vozavav
