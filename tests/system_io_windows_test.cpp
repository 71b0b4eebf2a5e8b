// Names between UTF-8 and Windows' UTF-16: every name a Windows file system
// holds comes back from narrow() to widen() exactly, unpaired surrogates
// included.
#include "system_io_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace vozavav {
namespace {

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
    EXPECT_EQ(narrow(c.wide.data(), c.wide.size()), c.bytes);
    EXPECT_EQ(widen(c.bytes.c_str()), c.wide);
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
    EXPECT_EQ(widen(c.bytes.c_str()), c.wide);
  }
}

}  // namespace
}  // namespace vozavav
