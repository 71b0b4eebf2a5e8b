// Feeds arbitrary bytes to the language server's message reader, in pieces
// of sizes the bytes themselves choose, and every message it splits off to
// the server, and stops the process on the first broken promise: each reply
// is one framed JSON message, every request gets exactly one reply, and the
// server holds no more than MaxMessageBytes of unread input.
//
// Built with -fsanitize=fuzzer as a libFuzzer target; built with
// replay_main.cpp as a plain program that runs every file of the corpus.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lsp_message.h"
#include "lsp_server.h"

namespace vozavav {
namespace {

[[noreturn]] void fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "lsp fuzzer: %s\n", what));  // aborting anyway
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// The opening that every input gets first, so that the bytes after it reach
// the documents and their features rather than only the refusal of a server
// not yet initialized.
constexpr std::string_view Opening =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})";

// Whether the server must answer `body`, as the protocol has it: anything but
// a notification and a response to a request.
bool needsReply(const std::string& body) {
  const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return true;
  const auto id = message.find("id");
  const bool hasId = id != message.end();
  if (hasId && !id->is_string() && !id->is_number_integer()) return true;
  const auto method = message.find("method");
  if (method == message.end() && hasId &&
      (message.contains("result") || message.contains("error"))) {
    return false;
  }
  if (method == message.end() || !method->is_string()) return true;
  return hasId;
}

}  // namespace
}  // namespace vozavav

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vozavav;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t replies = 0;
  std::size_t requests = 0;
  LanguageServer server(
      [&replies](const std::string& body) {
        const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
        check(!message.is_discarded() && message.is_object(), "a reply is not a JSON object");
        check(message.value("jsonrpc", "") == "2.0", "a reply is not JSON-RPC 2.0");
        const bool notification = message.contains("method");
        check(notification || message.contains("id"), "a reply has no id");
        check(notification || message.contains("result") != message.contains("error"),
              "a reply has neither or both of result and error");
        if (!notification) ++replies;
      },
      [](const std::string& line) {
        check(!line.empty() && line.find('\n') == std::string::npos, "a log entry is not a line");
      });
  MessageReader reader;
  const auto drain = [&] {
    for (LspFrame frame = reader.next(); frame.kind != LspFrame::Kind::None;
         frame = reader.next()) {
      if (frame.kind != LspFrame::Kind::Message) continue;
      check(frame.body.size() <= MaxMessageBytes, "a message past MaxMessageBytes is kept");
      const bool replied = needsReply(frame.body);
      requests += replied ? 1 : 0;
      const std::size_t before = replies;
      server.handle(frame.body);
      check(replies - before == (replied ? 1U : 0U), "a request does not get exactly one reply");
      if (server.exited()) return;
    }
    server.publishPending();
  };
  reader.feed(framedMessage(Opening));
  drain();
  // The first byte chooses the pieces' size, so that headers and bodies are
  // split in every place.
  if (bytes.empty()) return 0;
  const std::size_t piece = 1 + static_cast<unsigned char>(bytes[0]) % 64;
  bytes.remove_prefix(1);
  while (!bytes.empty() && !server.exited()) {
    reader.feed(bytes.substr(0, piece));
    bytes.remove_prefix(std::min(piece, bytes.size()));
    drain();
  }
  check(replies == requests, "the requests and the replies do not match");
  return 0;
}
