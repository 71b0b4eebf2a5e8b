#include "lsp_position.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vozavav {
namespace {

// "0 L" then U+1D400 (four bytes, two UTF-16 units) and "x" on line 1, after
// CR LF; a CR alone ends line 1, an LF line 2.
const std::string Text = "0 L\r\n\xF0\x9D\x90\x80x\r\xC3\xA9\n";

TEST(LspPositionTest, ConvertsOffsetsToPositionsAndBack) {
  const struct {
    std::size_t offset;
    std::size_t line;
    std::size_t utf16;
    std::size_t utf8;
  } cases[] = {
      {0, 0, 0, 0},  {3, 0, 3, 3},   // the CR of CR LF ends line 0
      {4, 0, 3, 3},                  // within CR LF: the line end's start
      {5, 1, 0, 0},                  // after CR LF
      {9, 1, 2, 4},                  // after the character outside the BMP: two units, four bytes
      {10, 1, 3, 5},                 // the CR alone
      {11, 2, 0, 0}, {13, 2, 1, 2},  // the LF
      {14, 3, 0, 0},                 // the empty line after the last line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    LineWalker lines(Text);
    const TextPosition utf16 = lines.positionOf(c.offset, PositionEncoding::Utf16);
    EXPECT_EQ(utf16.line, c.line);
    EXPECT_EQ(utf16.character, c.utf16);
    EXPECT_EQ(lines.positionOf(c.offset, PositionEncoding::Utf8).character, c.utf8);
    if (c.offset != 4) {
      EXPECT_EQ(lines.offsetOf(utf16, PositionEncoding::Utf16), c.offset);
      EXPECT_EQ(lines.offsetOf({c.line, c.utf8}, PositionEncoding::Utf8), c.offset);
    }
  }
  EXPECT_EQ(lineCount(Text), 4U);
}

TEST(LspPositionTest, TakesPositionsOutsideTheTextAsTheProtocolSays) {
  LineWalker lines(Text);
  // Past the line's end: its end. Within a surrogate pair or a character's
  // bytes: the character's start. A line the text does not have: nothing.
  EXPECT_EQ(lines.offsetOf({0, 99}, PositionEncoding::Utf16), 3U);
  EXPECT_EQ(lines.offsetOf({1, 1}, PositionEncoding::Utf16), 5U);
  EXPECT_EQ(lines.offsetOf({1, 2}, PositionEncoding::Utf8), 5U);
  EXPECT_EQ(lines.offsetOf({4, 0}, PositionEncoding::Utf16), std::nullopt);
  // An offset within a character stands for its start.
  EXPECT_EQ(lines.positionOf(7, PositionEncoding::Utf16).character, 0U);
}

}  // namespace
}  // namespace vozavav
