// Names between UTF-8 and Windows' UTF-16: every name a Windows file system
// holds comes back from narrow() to widen() exactly, unpaired surrogates
// included.
#include "system_io_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace vozavav {
namespace {

std::string narrowed(const std::wstring& wide) {
  std::string bytes(wide.size() * 3, '\0');
  bytes.resize(narrow(wide.data(), wide.size(), bytes.data(), bytes.size()));
  return bytes;
}

std::wstring widened(const std::string& bytes) {
  std::wstring wide(bytes.size() * 2 + 1, L'\0');
  wide.resize(widen(bytes, wide.data(), wide.size()));
  return wide;
}

struct NameCase {
  const char* why;
  std::wstring wide;
  std::string bytes;
};

TEST(SystemIoWindowsTest, NamesTravelBothWaysUnpairedSurrogatesIncluded) {
  const NameCase cases[] = {
      {"ASCII", L"vara.uni", "vara.uni"},
      {"two and three bytes", {L'\x3A9', L'\x4E2D'}, "\xce\xa9\xe4\xb8\xad"},
      {"a surrogate pair: four bytes", {L'\xD83D', L'\xDE00'}, "\xf0\x9f\x98\x80"},
      // Unpaired surrogates travel as three-byte sequences.
      {"a high surrogate alone", {L'a', L'\xD83D', L'z'}, "a\xed\xa0\xbdz"},
      {"a low surrogate alone", {L'\xDE00'}, "\xed\xb8\x80"},
      {"a high surrogate at the end", {L'a', L'\xD800'}, "a\xed\xa0\x80"},
      {"a pair the wrong way round", {L'\xDE00', L'\xD83D'}, "\xed\xb8\x80\xed\xa0\xbd"},
      {"a high surrogate before another",
       {L'\xDBFF', L'\xD800', L'\xDC00'},
       "\xed\xaf\xbf\xf0\x90\x80\x80"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(narrowed(c.wide), c.bytes);
    EXPECT_EQ(widened(c.bytes), c.wide);
  }
}

TEST(SystemIoWindowsTest, BytesThatAreNoCharacterWidenToReplacementCharacters) {
  const NameCase cases[] = {
      {"a stray continuation byte", {L'a', L'\xFFFD', L'z'}, "a\x80z"},
      {"a byte no UTF-8 uses", {L'\xFFFD'}, "\xff"},
      // Each byte of an overlong form, or of one cut short, is passed over
      // by itself.
      {"an overlong form", {L'\xFFFD', L'\xFFFD', L'\xFFFD'}, "\xe0\x80\x80"},
      {"a sequence cut short", {L'\xFFFD', L'\xFFFD', L'x'}, "\xe4\xb8x"},
      {"past U+10FFFF", {L'\xFFFD', L'\xFFFD', L'\xFFFD', L'\xFFFD'}, "\xf4\x90\x80\x80"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(widened(c.bytes), c.wide);
  }
}

// A name too long for its buffer is refused whole, never cut.
TEST(SystemIoWindowsTest, NamesThatDoNotFitAreRefused) {
  wchar_t wide[4];
  EXPECT_EQ(widen("abc", wide, 4), 3U);
  EXPECT_EQ(widen("abcd", wide, 4), 4U);                // no room for the null
  EXPECT_EQ(widen("ab\xf0\x9f\x98\x80", wide, 4), 4U);  // no room for the pair
  char bytes[3];
  EXPECT_EQ(narrow(L"\x4E2D", 1, bytes, 3), 3U);
  EXPECT_EQ(narrow(L"a\x4E2D", 2, bytes, 3), 4U);

  static WidePath path;
  EXPECT_TRUE(path.assign(std::string(MaxWidePath - 1, 'a')));
  EXPECT_EQ(path.size(), MaxWidePath - 1);
  EXPECT_FALSE(path.assign(std::string(MaxWidePath, 'a')));
  EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace vozavav
