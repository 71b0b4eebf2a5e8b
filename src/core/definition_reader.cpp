#include "definition_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "system_io.h"

namespace vozavav {
namespace {

// Line ends are CR (0Dh), LF (0Ah) and ^Z (1Ah): all bytes up to 1Ah, a
// range one comparison finds. The few other bytes in it (tabs, mostly) are
// weeded out one by one.
constexpr unsigned char HighestLineEnd = 0x1a;

bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == EndOfInput; }

// Returns a mask with bit i set when chunk[i] may be a line end: every line
// end is in it, and every other bit is a byte up to HighestLineEnd.
std::uint64_t lineEndCandidates(const char* chunk) {
#if defined(__SSE2__)
  const __m128i highest = _mm_set1_epi8(static_cast<char>(HighestLineEnd));
  std::uint64_t mask = 0;
  for (std::size_t offset = 0; offset < ScanChunk; offset += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + offset));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);  // bytes <= 1Ah
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(low))) << offset;
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < ScanChunk; ++i) {
    if (isLineEnd(chunk[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
#endif
}

int lowestSetBit(std::uint64_t mask) {
#if defined(__GNUC__)
  return __builtin_ctzll(mask);
#else
  int bit = 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++bit;
  }
  return bit;
#endif
}

}  // namespace

DefinitionReader::~DefinitionReader() { closeQuietly(fd_); }  // opened for reading only

bool DefinitionReader::openDefinitionFile(const char* path) {
  closeQuietly(fd_);
  fd_ = -1;
  return readDefinitionsFrom(openForReading(path));
}

bool DefinitionReader::readDefinitionsFrom(FileHandle fd) {
  closeQuietly(fd_);
  position_ = end_ = 0;
  exhausted_ = false;
  systemError_ = SystemError();
  lastLineLength_ = 0;
  endMarkEndsLine_ = false;
  loneCarriageReturns_ = 0;
  fd_ = fd;
  return fd_ >= 0;
}

bool DefinitionReader::refill() {
  if (exhausted_ || systemError_ || fd_ < 0) return false;
  const ssize_t count = readSome(fd_, block_.data(), ReadBlockSize);
  if (count <= 0) {
    if (count < 0) systemError_ = lastSystemError();
    exhausted_ = true;
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  std::memset(block_.data() + end_, 0, ScanChunk);
  chunkBase_ = NoChunk;
  return true;
}

std::string_view DefinitionReader::readDefinitionLine() {
  // Most lines lie inside the block with their whole line end.
  if (position_ < end_) {
    const std::size_t stop = findLineEnd();
    if (stop + 1 < end_) {
      const std::size_t length = stop - position_;
      lastLineLength_ = length;
      const std::string_view line(block_.data() + position_, std::min(length, MaxLineLength));
      const char terminator = block_[stop];
      if (terminator == EndOfInput) {
        position_ = stop;  // stays put: the input ends here
        endMarkEndsLine_ = true;
      } else {
        position_ = stop + 1;
        if (terminator == '\r') {
          if (block_[position_] == '\n') {
            ++position_;
          } else {
            ++loneCarriageReturns_;
          }
        }
      }
      return line;
    }
  }
  return readLineAcrossBlocks();
}

// Kept out of line, where its loop has the registers to itself: it is
// called once for each line that is not ignored.
[[gnu::noinline]] std::size_t DefinitionReader::skipIgnoredLines() {
  // findLineEnd()'s search, unrolled into one loop over the candidate mask:
  // a comment line costs little more than finding its end.
  const char* const block = block_.data();
  const std::size_t end = end_;
  std::size_t position = position_;
  if (position >= end) return 0;
  std::size_t base = position - position % ScanChunk;
  std::uint64_t chunkMask = base == chunkBase_ ? chunkMask_ : lineEndCandidates(block + base);
  std::uint64_t mask = chunkMask & (~std::uint64_t{0} << (position - base));
  std::size_t skipped = 0;
  for (;;) {
    const char first = block[position];
    if ((first >= '0' && first <= '9') || first == EndOfInput) break;
    std::size_t stop = 0;
    for (;;) {
      while (mask == 0) {
        base += ScanChunk;
        // No line end in the rest of the block: readDefinitionLine() goes on
        // into the next one.
        if (base >= end) {
          position_ = position;
          chunkBase_ = NoChunk;
          return skipped;
        }
        chunkMask = mask = lineEndCandidates(block + base);
      }
      stop = base + static_cast<std::size_t>(lowestSetBit(mask));
      mask &= mask - 1;
      if (stop >= end || isLineEnd(block[stop])) break;  // else a tab or another low byte
    }
    // A line end in the block's last byte may be a CR whose LF the next
    // block holds, and ^Z ends the input: readDefinitionLine() deals with both.
    if (stop + 1 >= end) break;
    const char terminator = block[stop];
    if (terminator == EndOfInput) break;
    position = stop + 1;
    if (terminator == '\r' && block[position] == '\n') ++position;
    ++skipped;
    if (position - base >= ScanChunk) {
      base = position - position % ScanChunk;
      chunkMask = mask = lineEndCandidates(block + base);
    }
    mask &= ~std::uint64_t{0} << (position - base);
  }
  position_ = position;
  chunkBase_ = base;
  chunkMask_ = chunkMask;
  return skipped;
}

// Kept out of line, so that the common path above stays small. The line is
// gathered in line_, since it may go on into the next block, whose reading
// replaces this one; a line that ends at the block's last byte is gathered
// too, which costs at most MaxLineLength bytes a block.
[[gnu::noinline]] std::string_view DefinitionReader::readLineAcrossBlocks() {
  std::size_t gathered = 0;
  std::size_t length = 0;  // in the file, bytes passed over included
  for (;;) {
    if (position_ == end_ && !refill()) break;  // the input or the reading has failed
    const std::size_t stop = findLineEnd();
    const std::size_t count = stop - position_;
    const std::size_t kept = std::min(count, MaxLineLength - gathered);
    std::memcpy(line_.data() + gathered, block_.data() + position_, kept);
    gathered += kept;
    length += count;
    position_ = stop;
    if (stop == end_) continue;  // the line goes on into the next block
    passLineEnd();
    break;
  }
  lastLineLength_ = length;
  return std::string_view(line_.data(), gathered);
}

void DefinitionReader::passLineEnd() {
  const char terminator = block_[position_];
  if (terminator == EndOfInput) {
    endMarkEndsLine_ = true;
    return;  // stays put: the input ends here
  }
  ++position_;
  if (terminator != '\r') return;
  // CR LF is one line end, even when the LF begins the next block.
  if ((position_ < end_ || refill()) && block_[position_] == '\n') {
    ++position_;
  } else {
    ++loneCarriageReturns_;
  }
}

std::size_t DefinitionReader::findLineEnd() {
  // The candidate mask of the ScanChunk bytes at chunkBase_ is kept between
  // calls, so each byte is examined once however short the lines are.
  std::size_t base = position_ - position_ % ScanChunk;
  if (base != chunkBase_) {
    chunkBase_ = base;
    chunkMask_ = lineEndCandidates(block_.data() + base);
  }
  std::uint64_t mask = chunkMask_ & (~std::uint64_t{0} << (position_ - base));
  for (;;) {
    while (mask == 0) {
      base += ScanChunk;
      if (base >= end_) return end_;
      chunkBase_ = base;
      chunkMask_ = mask = lineEndCandidates(block_.data() + base);
    }
    const std::size_t offset = base + static_cast<std::size_t>(lowestSetBit(mask));
    // Bits past end_ come from the zeroes refill() puts after the data, not
    // from the input: the block's data ends first.
    if (offset >= end_) return end_;
    if (isLineEnd(block_[offset])) return offset;
    mask &= mask - 1;  // a tab or another low byte: look further
  }
}

DefinitionReader::EndMark DefinitionReader::examineEndMark() {
  EndMark mark;
  if (systemError_ || position_ == end_ || block_[position_] != EndOfInput) return mark;
  mark.found = true;
  mark.endsLastLine = endMarkEndsLine_;
  ++position_;
  for (;;) {
    for (; position_ < end_; ++position_) {
      const char c = block_[position_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != EndOfInput) {
        mark.textFollows = true;
        return mark;
      }
    }
    if (!refill()) return mark;
  }
}

bool DefinitionReader::definitionFileAtEnd() {
  if (systemError_) return true;
  if (position_ == end_ && !refill()) return true;
  return block_[position_] == EndOfInput;
}

}  // namespace vozavav
