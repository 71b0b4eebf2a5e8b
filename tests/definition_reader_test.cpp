/*
 * Checks the line-end functions on strings in memory, and the reader on scratch files, against
 * tables of cases. OpenedFile writes the bytes, opens them and holds a read loop that several
 * tests share. In that loop a line is read before the end is asked about, and facts about the
 * whole file are asked for only after the loop. Many inputs are sized from ReadBlockSize, so that
 * a line end, a line or a ^Z falls where two blocks meet. The test of ignored lines measures
 * skipping against plain reading, so its result means something only while the splitting tests
 * pass.
 */
#include "definition_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_files.h"

namespace vozavav {
namespace {

using testing::TempDir;
using testing::writeFile;

// `at` may lie past the end of `bytes`. The braces of `lineEnd` are filled in the order length,
// endsInput, loneCarriageReturn: {1, false, true} is a CR that no LF follows, and {0, true, false}
// is an end that takes no byte.
struct LineEndCase {
  const char* why;
  std::string_view bytes;
  std::size_t at;
  LineEnd lineEnd;
};

TEST(LineEndTest, FindsTheEndOfALineOrOfTheInput) {
  // A view made from a bare literal stops at its first NUL, so the NUL row gives its length. The
  // "\r\n" row gives length 1 to put an LF in memory just beyond the view: reading too far would
  // find a CR LF of length 2.
  const LineEndCase cases[] = {
      {"CR LF is one line end", "A\r\nB", 1, {2, false, false}},
      {"LF alone", "A\nB", 1, {1, false, false}},
      {"LF then CR: the LF alone", "\n\rB", 0, {1, false, false}},
      {"CR alone", "A\rB", 1, {1, false, true}},
      {"CR then CR", "\r\r\n", 0, {1, false, true}},
      {"CR as the buffer's last byte is alone", "A\r", 1, {1, false, true}},
      {"no byte after the buffer is read", std::string_view("\r\n", 1), 0, {1, false, true}},
      {"^Z ends the input", "A\x1a\n", 1, {0, true, false}},
      {"so does the buffer's end", "A", 1, {0, true, false}},
      {"or a place past it", "A", 5, {0, true, false}},
      {"an empty buffer", "", 0, {0, true, false}},
      {"a letter ends nothing", "A\n", 0, {0, false, false}},
      {"nor does a tab", "\t\n", 0, {0, false, false}},
      {"nor NUL", std::string_view("\0\n", 2), 0, {0, false, false}},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.why);
    const LineEnd found = lineEndAt(c.bytes, c.at);
    EXPECT_EQ(found.length, c.lineEnd.length);
    EXPECT_EQ(found.endsInput, c.lineEnd.endsInput);
    EXPECT_EQ(found.loneCarriageReturn, c.lineEnd.loneCarriageReturn);
  }
}

TEST(LineEndTest, IsFoundAtTheBytesThatEndLines) {
  // The two functions must agree on all 256 byte values. The 'A' behind the byte keeps a CR from
  // pairing with anything. The counter is an int because an unsigned char would wrap to 0 before
  // reaching 256.
  for (int byte = 0; byte < 256; ++byte) {
    const char c[] = {static_cast<char>(byte), 'A'};
    const LineEnd found = lineEndAt(std::string_view(c, 2), 0);
    EXPECT_EQ(found.length > 0 || found.endsInput, isLineEndByte(c[0])) << byte;
  }
  // The ^Z is at index 4 and the CR at 5; the tab at 2 is passed over. A search that starts on a
  // line end returns its own start, and one that finds nothing, or starts past the end, returns
  // the size, 7.
  const std::string_view bytes = "AB\tC\x1a\rD";
  EXPECT_EQ(nextLineEnd(bytes, 0), 4U);
  EXPECT_EQ(nextLineEnd(bytes, 5), 5U);
  EXPECT_EQ(nextLineEnd(bytes, 6), bytes.size());
  EXPECT_EQ(nextLineEnd(bytes, 20), bytes.size());
}

// A definition file holding `bytes`, opened by `reader`.
struct OpenedFile {
  // A failed open is recorded here but does not stop the test, so the checks that follow it may
  // fail too.
  explicit OpenedFile(const std::string& bytes) {
    writeFile(dir / "units.txt", bytes);
    EXPECT_TRUE(reader.openDefinitionFile((dir / "units.txt").u8string().c_str()));
  }

  // Reads every line, as the converter does, passing each to `onLine`.
  template <typename OnLine>
  void readToEnd(OnLine onLine) {
    // The end is asked about only after a read, which is why an empty file still passes one empty
    // line to `onLine`.
    do {
      onLine(reader.readDefinitionLine());
    } while (!reader.definitionFileAtEnd());
  }

  // Members are destroyed in reverse order, so moving `dir` below `reader` would remove the
  // directory while the file is still open.
  TempDir dir;  // outlives the reader, which holds the file open
  DefinitionReader reader;
};

// Every line of a file holding `bytes`.
std::vector<std::string> readAllLines(const std::string& bytes) {
  OpenedFile file(bytes);
  std::vector<std::string> lines;
  // Each view is copied into a string of its own, so the list does not depend on the reader's
  // buffer during later reads.
  file.readToEnd([&](std::string_view line) { lines.emplace_back(line); });
  // Without this check, a read error in the middle could pass for a shorter file.
  EXPECT_FALSE(file.reader.readFailed());
  return lines;
}

struct ReadCase {
  const char* why;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(DefinitionReaderTest, SplitsLines) {
  // The rest of an overlong line is dropped, not handed out as a line of its own: after 300 x's
  // come the first 255 and then "5 A", with no line of 45 between them.
  const std::string long300(300, 'x');
  const std::string cut255(255, 'x');
  // Some literals are split after \x1a because a hex escape takes every hex digit that follows:
  // "\x1a5" would be read as one escape, not as ^Z and '5'.
  const ReadCase cases[] = {
      {"an empty file still gives one line", "", {""}},
      {"CR LF", "5 A\r\n6 B\r\n", {"5 A", "6 B"}},
      {"CR alone", "5 A\r6 B\r", {"5 A", "6 B"}},
      {"LF alone", "5 A\n6 B\n", {"5 A", "6 B"}},
      {"mixed ends", "1 A\r\n2 B\n3 C\r4 D", {"1 A", "2 B", "3 C", "4 D"}},
      {"CR LF then LF is an empty line", "5 A\r\n\n6 B\r\n", {"5 A", "", "6 B"}},
      {"LF CR is two line ends", "5 A\n\r6 B", {"5 A", "", "6 B"}},
      {"last line without an end", "5 A\r\n6 B", {"5 A", "6 B"}},
      {"only line ends", "\r\r\n\n", {"", "", ""}},
      {"^Z in the middle ends the input",
       "5 A\r\n6 B\x1a"
       "7 C\r\n",
       {"5 A", "6 B"}},
      {"^Z after the last line adds none", "5 A\r\n\x1a", {"5 A"}},
      {"^Z first",
       "\x1a"
       "5 A",
       {""}},
      {"a long line is cut", long300 + "\r\n5 A", {cut255, "5 A"}},
      // The first line is gathered from a new block; the next ones are read in place.
      {"a long line after a short one is cut",
       "5 A\r\n" + long300 + "\r\n6 B",
       {"5 A", cut255, "6 B"}},
      {"NUL is an ordinary byte", std::string("5 A\0B\r\n", 7), {std::string("5 A\0B", 5)}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(readAllLines(c.bytes), c.lines);
  }
}

TEST(DefinitionReaderTest, LineEndsAcrossBlockBoundaries) {
  // A CR that ends one block and the LF that begins the next are one line end.
  const std::string first(ReadBlockSize - 1, 'a');
  // The CR is the first block's last byte. Were it taken as a line end before the next block is
  // seen, the LF would add an empty line between the two expected ones.
  EXPECT_EQ(readAllLines(first + "\r\n5 A\r\n"),
            (std::vector<std::string>{std::string(MaxLineLength, 'a'), "5 A"}));
  // A line whose bytes straddle two blocks is whole.
  const std::string padding = std::string(ReadBlockSize - 3, 'b') + "\n";
  // The padding is ReadBlockSize - 2 bytes long with its LF, so "5 " closes the first block and
  // "Metre" opens the second.
  EXPECT_EQ(readAllLines(padding + "5 Metre\r\n"),
            (std::vector<std::string>{std::string(MaxLineLength, 'b'), "5 Metre"}));
  // A ^Z that begins a block still ends the input.
  EXPECT_EQ(readAllLines(std::string(ReadBlockSize - 1, 'c') + "\n\x1a"
                                                               "5 A"),
            (std::vector<std::string>{std::string(MaxLineLength, 'c')}));
}

// Reads a file holding `bytes` as the converter does, passing over ignored
// lines: the lines it returns, each with its number, then the number of
// lines in all.
std::vector<std::pair<long long, std::string>> readSkippingIgnored(const std::string& bytes) {
  OpenedFile file(bytes);
  std::vector<std::pair<long long, std::string>> lines;
  long long lineNumber = 0;
  do {
    ++lineNumber;
    lines.emplace_back(lineNumber, file.reader.readDefinitionLine());
    lineNumber += static_cast<long long>(file.reader.skipIgnoredLines());
  } while (!file.reader.definitionFileAtEnd());
  EXPECT_FALSE(file.reader.readFailed());
  lines.emplace_back(lineNumber, "(the end)");
  return lines;
}

TEST(DefinitionReaderTest, PassesOverIgnoredLinesCountingThem) {
  // Blanks make one long ignorable line. Cut to ReadBlockSize - 7, it leaves room for exactly the
  // seven bytes of "\r\n# x\r\n"; cut to ReadBlockSize - 6, the comment's LF moves into the next
  // block. The shorter cuts move the seam back through the comment byte by byte.
  const std::string block(ReadBlockSize, ' ');
  const std::string cases[] = {
      "",
      "# only a comment",
      "# comment\r\n\r\n\n\r  indented\r\n5 A\r\n# after\r\n6 B",
      "comment\twith a tab\x01 and a low byte\r\n5 A\r\n",
      "\r\n\r\n\r\n",
      "# comment then ^Z\x1a",
      std::string("# comment\r\n\x1a") + "5 A",
      "5 A\r\n# comment ended by ^Z\x1a\r\n6 B\r\n",
      std::string(200, '#') + "\r\n" + std::string(70, '#') + "\r\n9 Z\r\n",
      // Comments up to and across the end of the first block, one of them
      // ending with a CR there whose LF begins the next block.
      block.substr(0, ReadBlockSize - 7) + "\r\n# x\r\n5 A\r\n",
      block.substr(0, ReadBlockSize - 6) + "\r\n# x\r\n5 A\r\n",
      block.substr(0, ReadBlockSize - 5) + "\r\n# x\r\n5 A\r\n",
      block.substr(0, ReadBlockSize - 4) + "\r\n# x\r\n5 A\r\n",
      block.substr(0, ReadBlockSize - 3) + "\r\n# x\r\n5 A\r\n",
      block.substr(0, ReadBlockSize - 2) + "\r\n#\r\n\x1a",
      block.substr(0, ReadBlockSize - 1) + "\r\n",
      block + "\r\n5 A",
  };
  for (const std::string& bytes : cases) {
    // Only the first 60 bytes are shown, since some inputs are longer than a block.
    SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 60)) + " of " +
                 std::to_string(bytes.size()) + " bytes");
    // What reading every line gives: the lines that begin with a digit, and
    // the number of lines.
    const std::vector<std::string> all = readAllLines(bytes);
    std::vector<std::pair<long long, std::string>> expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!all[i].empty() && all[i].front() >= '0' && all[i].front() <= '9') {
        expected.emplace_back(static_cast<long long>(i) + 1, all[i]);
      }
    }
    expected.emplace_back(static_cast<long long>(all.size()), "(the end)");
    std::vector<std::pair<long long, std::string>> got = readSkippingIgnored(bytes);
    // The first line is returned even when it could be ignored, and skipping may leave others, so
    // both lists are reduced to the lines that begin with a digit. The range stops one short of
    // the end because "(the end)" begins with a parenthesis and would be removed too.
    got.erase(std::remove_if(got.begin(), got.end() - 1,
                             [](const auto& line) {
                               // The test for an empty line comes first: front() may not be called
                               // on an empty string.
                               return line.second.empty() || line.second.front() < '0' ||
                                      line.second.front() > '9';
                             }),
              got.end() - 1);
    EXPECT_EQ(got, expected);
  }
}

struct LoneCarriageReturnCase {
  const char* why;
  std::string bytes;
  std::uint32_t count;
};

TEST(DefinitionReaderTest, CountsTheLinesThatACarriageReturnAloneEnds) {
  // Long enough that the byte after it is the first block's last.
  const std::string filler(ReadBlockSize - 1, 'x');
  // With the filler, the CR is the last byte of its block, so whether it stands alone depends on
  // the next block: an LF there gives 0, a '5' or the end of the file gives 1.
  const LoneCarriageReturnCase cases[] = {
      {"CR LF is one line end", "5 A\r\n6 B\r\n", 0},
      {"a CR alone, an LF alone and a CR that ends the file", "5 A\r6 B\n7 C\r", 2},
      {"LF CR", "5 A\n\r6 B", 1},
      {"a CR before ^Z", "5 A\r\x1a", 1},
      {"CR LF across a block boundary", filler + "\r\n5 A", 0},
      {"a CR alone at a block's end", filler + "\r5 A", 1},
      {"a CR that ends the file at a block's end", filler + "\r", 1},
  };
  for (const LoneCarriageReturnCase& c : cases) {
    SCOPED_TRACE(c.why);
    OpenedFile file(c.bytes);
    file.readToEnd([](std::string_view) {});
    EXPECT_EQ(file.reader.loneCarriageReturns(), c.count);
  }
}

// The length in the file of every line of `bytes`, as the reader counts it.
std::vector<std::size_t> lengthsInFile(const std::string& bytes) {
  OpenedFile file(bytes);
  std::vector<std::size_t> lengths;
  // The length belongs to the line read last, so it is taken inside the callback, before the next
  // read replaces it.
  file.readToEnd([&](std::string_view) { lengths.push_back(file.reader.lastLineLengthInFile()); });
  return lengths;
}

struct LengthCase {
  const char* why;
  std::string bytes;
  std::vector<std::size_t> lengths;
};

TEST(DefinitionReaderTest, CountsEachLineAsItStandsInTheFile) {
  const std::size_t block = ReadBlockSize;
  // Lengths leave out the line end but include what was cut: 300 is reported although only 255
  // bytes are returned. The 255 that follows shows that the count starts afresh with each line.
  const LengthCase cases[] = {
      {"short lines", "5 A\r\n\r\n", {3, 0}},
      {"exactly the limit after a longer line",
       std::string(300, 'x') + "\r\n" + std::string(255, 'y') + "\r\n",
       {300, 255}},
      {"a long last line", "5 A\n" + std::string(400, 'x'), {3, 400}},
      {"ended by ^Z", std::string(256, 'x') + "\x1a", {256}},
      {"across a block boundary", std::string(block + 10, 'x') + "\r\n1 A", {block + 10, 3}},
      {"a CR at the end of a block", std::string(block - 1, 'x') + "\r\n1 A", {block - 1, 3}},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(lengthsInFile(c.bytes), c.lengths);
  }
}

// `endsLastLine` is true when the ^Z stands where a line end would, even for the empty line of a
// file that begins with ^Z. It is false when a line end comes just before the ^Z, which then adds
// no line.
struct EndMarkCase {
  const char* why;
  std::string bytes;
  bool found;
  bool endsLastLine;
  bool textFollows;
};

TEST(DefinitionReaderTest, TellsWhatFollowsTheEndMark) {
  const EndMarkCase cases[] = {
      {"no ^Z", "5 A\r\n", false, false, false},
      {"^Z ends the last line", "5 A\x1a", true, true, false},
      {"^Z on a line of its own", "5 A\r\n\x1a", true, false, false},
      {"^Z first", "\x1a", true, true, false},
      {"blanks, line ends and ^Z after it are no text", "5 A\x1a \t\r\n\x1a\n", true, true, false},
      {"text after it", "5 A\r\n\x1a\r\n6 B\r\n", true, false, true},
      {"text far after it", "5 A\x1a" + std::string(ReadBlockSize, ' ') + "x", true, true, true},
  };
  for (const EndMarkCase& c : cases) {
    SCOPED_TRACE(c.why);
    OpenedFile file(c.bytes);
    file.readToEnd([](std::string_view) {});
    // The mark is examined after the read loop has stopped at it. In the last row a whole block of
    // blanks lies between the mark and the 'x', so looking only at bytes already read could miss
    // it.
    const DefinitionReader::EndMark mark = file.reader.examineEndMark();
    EXPECT_EQ(mark.found, c.found);
    EXPECT_EQ(mark.endsLastLine, c.endsLastLine);
    EXPECT_EQ(mark.textFollows, c.textFollows);
    EXPECT_FALSE(file.reader.readFailed());
  }
}

TEST(DefinitionReaderTest, ReportsFilesThatCannotBeOpenedOrRead) {
  TempDir dir;
  DefinitionReader reader;
  EXPECT_FALSE(reader.openDefinitionFile((dir / "missing.txt").u8string().c_str()));

  // A directory opens, but cannot be read.
  ASSERT_TRUE(reader.openDefinitionFile(dir.path().u8string().c_str()));
  // The failure shows at the first read, not at the open, and the line returned looks like an
  // empty one; readFailed() tells them apart.
  EXPECT_EQ(reader.readDefinitionLine(), "");
  EXPECT_TRUE(reader.readFailed());
  EXPECT_EQ(reader.systemError().code(), testing::ReadOfADirectory);
  // A failed read must also count as the end, or a loop that runs until the end would never stop.
  EXPECT_TRUE(reader.definitionFileAtEnd());
}

}  // namespace
}  // namespace vozavav
