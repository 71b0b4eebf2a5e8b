// The Language Server Protocol's framing: each message is a header of
// "Name: value" lines ended by CR LF, of which Content-Length gives the size
// of the body that follows the empty line ending the header. Knows nothing of
// what the bodies mean.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vozavav {

// A message body larger than this is passed over, not kept.
constexpr std::size_t MaxMessageBytes = std::size_t{32} * 1024 * 1024;

// A header longer than this is no header.
constexpr std::size_t MaxHeaderBytes = std::size_t{8} * 1024;

// What MessageReader::next() found in the bytes fed so far.
struct LspFrame {
  enum class Kind {
    None,     // no whole message yet: feed more
    Message,  // `body` holds one
    Dropped,  // bytes were passed over: `problem` says why, in a few words
  };
  Kind kind = Kind::None;
  std::string body;
  std::string problem;
};

// Splits a stream of bytes into message bodies. Bytes that are no header (a
// header without a Content-Length, or with one that is not a decimal number,
// or longer than MaxHeaderBytes) are passed over up to the next
// "Content-Length", in any case, that could begin a header, and reported
// once. A body larger than MaxMessageBytes is passed over as it comes, and
// reported. Memory holds at most one body and MaxHeaderBytes besides.
class MessageReader {
 public:
  // Adds `bytes` to what is still to split.
  void feed(std::string_view bytes);

  // The next message, or report of bytes passed over, from the bytes fed so
  // far; Kind::None when they hold no more.
  LspFrame next();

 private:
  // Passes over the bytes of a bad header, which ends at `headerEnd`, up to
  // the next place where one could begin, for the reason `problem`.
  LspFrame dropHeader(std::size_t headerEnd, std::string problem);

  // After a bad header: passes over the bytes up to the next
  // "Content-Length". Returns whether it was found.
  bool resynchronise();

  // Where "Content-Length", in any case, first stands in the bytes from
  // `from` to `to`, or npos.
  std::size_t findLengthName(std::size_t from, std::size_t to) const;

  std::string pending_;       // bytes fed and not yet taken
  std::size_t bodySize_ = 0;  // of the body being read, once its header is read
  bool inBody_ = false;
  std::size_t skipping_ = 0;      // bytes of a too large body still to pass over
  bool resynchronising_ = false;  // passing over bytes up to a header
};

// `body` framed as a message: its header, then itself.
std::string framedMessage(std::string_view body);

}  // namespace vozavav
