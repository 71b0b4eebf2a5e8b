// The definition file's reader: its lines, one after another, read in
// blocks in constant memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "definition_format.h"
#include "system_io.h"

namespace vozavav {

// The definition file is read in blocks of this many bytes.
constexpr std::size_t ReadBlockSize = std::size_t{128} * 1024;

// Line ends are searched for this many bytes at a time, which may read up to
// this many bytes past the end of the data in a block.
constexpr std::size_t ScanChunk = 64;

// Reads the definition file as a stream of lines, in constant memory. Lines
// end where lineEndAt() (definition_format.h) finds them: at CR LF, CR or
// LF; the first ^Z ends the input, and nothing after it is read.
class DefinitionReader {
 public:
  DefinitionReader() = default;
  DefinitionReader(const DefinitionReader&) = delete;
  DefinitionReader& operator=(const DefinitionReader&) = delete;
  ~DefinitionReader();

  // Opens `path` for reading. Returns false, with lastSystemError() set, if
  // it cannot be opened.
  bool openDefinitionFile(const char* path);

  // Reads from `fd`, a file already open for reading, which the reader then
  // owns and closes. Returns false if `fd` is negative, no file at all.
  bool readDefinitionsFrom(FileHandle fd);

  // Reads `bytes`, held in memory by the caller for as long as this reader
  // reads them, as if they were a file's. Closes any file read before.
  void readDefinitionsFromBytes(std::string_view bytes);

  // Returns the next line without its line end, cut to MaxLineLength bytes.
  // The view stays valid until the next call to this reader. Past the end of the input, or
  // after a failed read, the line is empty. A read that fails ends the line
  // there and is reported by readFailed().
  std::string_view readDefinitionLine();

  // Passes over the lines ahead that begin with a byte other than a digit
  // (empty lines too), and returns how many: lines that classifyLine() would
  // call Ignored, which a reading loop may count without reading them. Only
  // lines that lie whole in the block already read are passed over, each with
  // its line end, and never one that ^Z ends; so this reads nothing, and
  // reading goes on after it as if each of those lines had been returned.
  // Call after readDefinitionLine(), where definitionFileAtEnd() would be.
  std::size_t skipIgnoredLines();

  // True when no line is left: the file is exhausted, the next byte is ^Z,
  // or a read has failed. Call after readDefinitionLine(), which the first
  // line always needs, even that of an empty file.
  bool definitionFileAtEnd();

  // How many lines have ended at a CR that no LF follows, which editors
  // that end lines at LF alone do not count as a line end, modulo 2^32: it
  // changes exactly when a line returned so ends, and not for the lines
  // that skipIgnoredLines() passes over.
  std::uint32_t loneCarriageReturns() const { return loneCarriageReturns_; }

  // True once a read has failed.
  bool readFailed() const { return static_cast<bool>(systemError_); }

  // Why the read failed, or no error if none failed.
  SystemError systemError() const { return systemError_; }

  // The length in the file of the line that readDefinitionLine() returned
  // last, without its line end: above MaxLineLength when bytes past it were
  // passed over. 0 before the first line.
  std::size_t lastLineLengthInFile() const { return lastLineLength_; }

  // The ^Z that ended the input, once definitionFileAtEnd() is true.
  struct EndMark {
    bool found = false;         // the input ended at a ^Z, not at the end of the file
    bool endsLastLine = false;  // it ended the line last returned, rather than
                                // standing at the start of a line of its own
    bool textFollows = false;   // a byte other than a space, tab, CR, LF or ^Z follows it
  };

  // Reads the rest of the file past the ^Z that ended the input, to see what
  // follows it. Call once reading lines is over; a failed read is reported by
  // readFailed(), and what was read before it counts.
  EndMark examineEndMark();

 private:
  // Reads the next block. Returns false at the end of the file or on failure.
  bool refill();

  // readDefinitionLine() for a line that may go on into the next block, or
  // end there with a CR whose LF begins the next block.
  std::string_view readLineAcrossBlocks();

  // Passes the line end at position_, which findLineEnd() found: one byte,
  // or CR LF, even when the LF begins the next block, or nothing at a ^Z.
  void passLineEnd();

  // After passLineEnd() has passed a CR that no LF follows in the block,
  // just before position_: takes an LF that begins the next block as its
  // own when the CR was the block's last byte, and counts it as alone
  // otherwise.
  void passLoneCarriageReturn();

  // Returns the offset in the block of the first CR, LF or ^Z at or after
  // position_, or end_ if the block has none.
  std::size_t findLineEnd();

  static constexpr std::size_t NoChunk = ~std::size_t{0};

  // The search for line ends in the block, which readDefinitionLine() and
  // skipIgnoredLines() share. The candidate mask of the ScanChunk bytes at
  // `base` is kept between searches, so each byte is examined once however
  // short the lines are; refill() starts a new search.
  struct LineEndSearch {
    // Returns the offset of the first CR, LF or ^Z at or after `position`
    // in `block`, whose data ends at `end`, or `end` if the data has none.
    std::size_t find(const char* block, std::size_t position, std::size_t end);

    std::size_t base = NoChunk;  // block offset of the chunk chunkMask describes
    std::uint64_t chunkMask = 0;
  };

  FileHandle fd_ = -1;
  std::uint32_t loneCarriageReturns_ = 0;  // beside fd_, in what would be padding
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
  SystemError systemError_;
  std::size_t lastLineLength_ = 0;  // in the file
  bool endMarkEndsLine_ = false;    // the last line returned ended at a ^Z
  bool fromBytes_ = false;          // reading bytes_ instead of fd_
  std::string_view bytes_;          // the bytes still to read, from memory
  LineEndSearch lineEnds_;
  // Before the block, so that a reader starts on the page of its other fields.
  std::array<char, MaxLineLength> line_{};
  // Left uninitialised: zeroing 128 KiB would touch every page of it, which costs a typical
  // run more than its reading does. refill() zeroes the ScanChunk bytes after the data, so
  // every byte the line-end search reads is defined.
  alignas(ScanChunk) std::array<char, ReadBlockSize + ScanChunk> block_;
};

}  // namespace vozavav
