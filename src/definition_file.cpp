/*
 * Reads a definition file in blocks and sorts its lines into kinds. readDefinitionLine() copies
 * each line from block_ into line_, calling refill() whenever the block is used up, so a line may
 * span blocks. After a failed read, readErrno_ stops further reading until another file is opened.
 */
#include "definition_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "number_field.h"
#include "system_io.h"

namespace vozavav {
namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == EndOfInput; }

}  // namespace

DefinitionLine classifyLine(std::string_view line) {
  DefinitionLine result;
  if (line.empty() || line.front() < '0' || line.front() > '9') return result;

  const std::size_t separator = line.find(' ');
  if (separator == std::string_view::npos) {
    result.kind = LineKind::Wrong;
    return result;
  }
  const NumberField number = parseNumberField(line.substr(0, separator));
  if (number.status != NumberStatus::Ok) {
    result.kind = LineKind::Wrong;
    return result;
  }
  // A space at the very end of the line gives an empty name, not an error.
  result.name = line.substr(separator + 1, MaxNameLength);
  result.factor = number.value;
  // A tiny number that rounds to zero, such as 1e-400, also makes a category.
  result.kind = number.value == 0.0 ? LineKind::Category : LineKind::Unit;
  return result;
}

DefinitionReader::~DefinitionReader() { closeQuietly(fd_); }  // opened for reading only

bool DefinitionReader::openDefinitionFile(const char* path) {
  closeQuietly(fd_);
  position_ = end_ = 0;
  exhausted_ = false;
  readErrno_ = 0;
  fd_ = openFile(path, O_RDONLY);
  return fd_ >= 0;
}

// Overwrites block_, so it may be called only when position_ has reached end_.
bool DefinitionReader::refill() {
  if (exhausted_ || readErrno_ != 0 || fd_ < 0) return false;
  const ssize_t count = readSome(fd_, block_.data(), block_.size());
  if (count <= 0) {
    // Zero in readErrno_ means no failure, so EIO stands in when errno is unset.
    if (count < 0) readErrno_ = errno != 0 ? errno : EIO;
    exhausted_ = true;
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  return true;
}

std::string_view DefinitionReader::readDefinitionLine() {
  std::size_t length = 0;
  for (;;) {
    if (position_ == end_ && !refill()) break;
    const char* begin = block_.data() + position_;
    const char* blockEnd = block_.data() + end_;
    const char* stop = std::find_if(begin, blockEnd, isLineEnd);
    const std::size_t count = static_cast<std::size_t>(stop - begin);
    // Once line_ is full this is 0, yet position_ still moves by count: of a 300-byte line, 255
    // bytes are kept and 45 skipped.
    const std::size_t kept = std::min(count, MaxLineLength - length);
    std::memcpy(line_.data() + length, begin, kept);
    length += kept;
    position_ += count;
    if (position_ == end_) continue;  // the line goes on in the next block

    const char terminator = block_[position_];
    if (terminator == EndOfInput) break;  // stays put: the input ends here
    ++position_;
    // CR LF is one line end, even when the LF starts the next block.
    if (terminator == '\r' && (position_ < end_ || refill()) && block_[position_] == '\n') {
      ++position_;
    }
    break;
  }
  return std::string_view(line_.data(), length);
}

bool DefinitionReader::definitionFileAtEnd() {
  if (readErrno_ != 0) return true;
  // A used-up block does not prove the end of the file; only another read can tell.
  if (position_ == end_ && !refill()) return true;
  return block_[position_] == EndOfInput;
}

}  // namespace vozavav
