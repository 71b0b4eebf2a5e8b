#include "definition_reader.h"

// The search for line ends is written for SSE2, which every x86-64 processor
// has, and x86-64 is the one architecture built for: elsewhere the build
// stops here rather than give a search no test has run.
#if !defined(__SSE2__)
#error "vozavav is built for x86-64 only: the line-end search needs SSE2"
#endif
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "system_io.h"

namespace vozavav {
namespace {

// Line ends are CR (0Dh), LF (0Ah) and ^Z (1Ah): all bytes up to 1Ah, a
// range one comparison finds. The few other bytes in it (tabs, mostly) are
// weeded out one by one.
constexpr unsigned char HighestLineEnd = 0x1a;

// Whether no byte above `highest` ends a line.
constexpr bool noLineEndAbove(unsigned char highest) {
  for (unsigned byte = highest + 1U; byte <= 0xffU; ++byte) {
    if (isLineEndByte(static_cast<char>(byte))) return false;
  }
  return true;
}
static_assert(noLineEndAbove(HighestLineEnd), "the search would miss a line end");

// Returns a mask with bit i set when chunk[i] may be a line end: every line
// end is in it, and every other bit is a byte up to HighestLineEnd.
std::uint64_t lineEndCandidates(const char* chunk) {
  const __m128i highest = _mm_set1_epi8(static_cast<char>(HighestLineEnd));
  std::uint64_t mask = 0;
  for (std::size_t offset = 0; offset < ScanChunk; offset += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + offset));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);  // bytes <= 1Ah
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(low))) << offset;
  }
  return mask;
}

// The build takes GCC or Clang (the warning options say so), which both have
// this builtin.
int lowestSetBit(std::uint64_t mask) { return __builtin_ctzll(mask); }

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
  fromBytes_ = false;
  bytes_ = {};
  fd_ = fd;
  return fd_ >= 0;
}

void DefinitionReader::readDefinitionsFromBytes(std::string_view bytes) {
  static_cast<void>(readDefinitionsFrom(-1));  // false: no file, as intended
  fromBytes_ = true;
  bytes_ = bytes;
}

bool DefinitionReader::refill() {
  if (exhausted_ || systemError_ || (fd_ < 0 && !fromBytes_)) return false;
  std::ptrdiff_t count = 0;
  if (fromBytes_) {
    const std::size_t size = std::min(bytes_.size(), ReadBlockSize);
    if (size > 0) std::memcpy(block_.data(), bytes_.data(), size);
    bytes_.remove_prefix(size);
    count = static_cast<std::ptrdiff_t>(size);
  } else {
    count = readSome(fd_, block_.data(), ReadBlockSize);
  }
  if (count <= 0) {
    if (count < 0) systemError_ = lastSystemError();
    exhausted_ = true;
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  std::memset(block_.data() + end_, 0, ScanChunk);
  lineEnds_ = LineEndSearch();
  return true;
}

// Inlined where it is called, into skipIgnoredLines()'s loop above all.
[[gnu::always_inline]] inline std::size_t DefinitionReader::LineEndSearch::find(
    const char* block, std::size_t position, std::size_t end) {
  const std::size_t chunk = position - position % ScanChunk;
  if (chunk != base) {
    base = chunk;
    chunkMask = lineEndCandidates(block + base);
  }
  std::uint64_t mask = chunkMask & (~std::uint64_t{0} << (position - base));
  for (;;) {
    while (mask == 0) {
      if (base + ScanChunk >= end) return end;
      base += ScanChunk;
      chunkMask = mask = lineEndCandidates(block + base);
    }
    const std::size_t offset = base + static_cast<std::size_t>(lowestSetBit(mask));
    // Bits past `end` come from the zeroes refill() puts after the data, not
    // from the input: the block's data ends first.
    if (offset >= end) return end;
    if (isLineEndByte(block[offset])) return offset;
    mask &= mask - 1;  // a tab or another low byte: look further
  }
}

std::size_t DefinitionReader::findLineEnd() {
  return lineEnds_.find(block_.data(), position_, end_);
}

// Inlined into readDefinitionLine(), which passes most line ends.
[[gnu::always_inline]] inline void DefinitionReader::passLineEnd() {
  const LineEnd lineEnd = lineEndAt(std::string_view(block_.data(), end_), position_);
  // Of the line ends found in the block, only ^Z, which ends the input, takes
  // no bytes: testing the length spares a test of the flag.
  if (lineEnd.length == 0) {
    endMarkEndsLine_ = true;
    return;  // stays put: the input ends here
  }
  position_ += lineEnd.length;
  if (lineEnd.loneCarriageReturn) passLoneCarriageReturn();
}

// Kept out of line, as seldom called.
[[gnu::noinline]] void DefinitionReader::passLoneCarriageReturn() {
  // lineEndAt() takes a CR in the block's last byte as alone: an LF that
  // begins the next block makes it CR LF.
  if (position_ == end_ && refill() && block_[position_] == '\n') {
    ++position_;
  } else {
    ++loneCarriageReturns_;
  }
}

std::string_view DefinitionReader::readDefinitionLine() {
  // Most lines lie inside the block with their whole line end.
  if (position_ < end_) {
    const std::size_t stop = findLineEnd();
    if (stop + 1 < end_) {
      const std::size_t length = stop - position_;
      lastLineLength_ = length;
      const std::string_view line(block_.data() + position_, std::min(length, MaxLineLength));
      position_ = stop;
      passLineEnd();
      return line;
    }
  }
  return readLineAcrossBlocks();
}

// Kept out of line, where its loop has the registers to itself: it is
// called once for each line that is not ignored. A comment line costs little
// more than finding its end.
[[gnu::noinline]] std::size_t DefinitionReader::skipIgnoredLines() {
  const char* const block = block_.data();
  const std::size_t end = end_;
  std::size_t position = position_;
  if (position >= end) return 0;
  LineEndSearch search = lineEnds_;
  std::size_t skipped = 0;
  while (!beginsDefinition(block[position])) {
    const std::size_t stop = search.find(block, position, end);
    // A line that goes on into the next block, or whose line end is the
    // block's last byte (a CR there may have its LF in the next block), is
    // left to readDefinitionLine(); so is one that ^Z ends, or a ^Z alone.
    if (stop + 1 >= end) break;
    const LineEnd lineEnd = lineEndAt(std::string_view(block, end), stop);
    if (lineEnd.length == 0) break;  // ^Z, as passLineEnd() tells
    // A CR alone is not counted: loneCarriageReturns() counts the lines
    // returned.
    position = stop + lineEnd.length;
    ++skipped;
  }
  position_ = position;
  lineEnds_ = search;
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

DefinitionReader::EndMark DefinitionReader::examineEndMark() {
  EndMark mark;
  if (systemError_ || position_ == end_ || block_[position_] != EndOfInput) return mark;
  mark.found = true;
  mark.endsLastLine = endMarkEndsLine_;
  ++position_;
  for (;;) {
    for (; position_ < end_; ++position_) {
      const char c = block_[position_];
      if (c != ' ' && c != '\t' && !isLineEndByte(c)) {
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
