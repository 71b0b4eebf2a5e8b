#include "lsp_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vozavav {
namespace {

// What a reader makes of `bytes`, fed `piece` bytes at a time: each message's
// body, and "!" for each report of bytes passed over.
std::vector<std::string> framesOf(const std::string& bytes, std::size_t piece) {
  MessageReader reader;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(std::string_view(bytes).substr(at, piece));
    for (LspFrame frame = reader.next(); frame.kind != LspFrame::Kind::None;
         frame = reader.next()) {
      frames.push_back(frame.kind == LspFrame::Kind::Message ? frame.body : "!");
    }
  }
  return frames;
}

TEST(LspMessageTest, SplitsMessagesAndPassesOverWhatIsNoHeader) {
  const std::string a = framedMessage("{\"a\":1}");
  const std::string b = framedMessage("{}");
  std::string tooLarge = "Content-Length: " + std::to_string(MaxMessageBytes + 1) + "\r\n\r\n";
  tooLarge.append(MaxMessageBytes + 1, 'x');
  const struct {
    const char* why;
    std::string bytes;
    std::vector<std::string> frames;
  } cases[] = {
      {"two messages", a + b, {"{\"a\":1}", "{}"}},
      {"other headers, any case",
       "content-type: x\r\nCONTENT-LENGTH:  2 \r\n\r\n{}" + b,
       {"{}", "{}"}},
      {"no Content-Length", "Content-Type: x\r\n\r\n" + b, {"!", "{}"}},
      {"a length that is no number", "Content-Length: 2x\r\n\r\n{}" + b, {"!", "{}"}},
      // The second length may begin a header of its own.
      {"two lengths", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}" + b, {"!", "{}", "{}"}},
      {"garbage first", "\x01\x02garbage" + b, {"!", "{}"}},
      {"a body too large is passed over as it comes", tooLarge + b, {"!", "{}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(framesOf(c.bytes, c.bytes.size()), c.frames);
    EXPECT_EQ(framesOf(c.bytes, 1), c.frames);
  }
}

}  // namespace
}  // namespace vozavav
