#include "lsp_message.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "decimal_text.h"

namespace vozavav {
namespace {

constexpr std::string_view HeaderEnd = "\r\n\r\n";
constexpr std::string_view LengthName = "content-length";

// `text` in lower case, for header names, which are not case-sensitive.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return lower;
}

// `text` without the spaces and tabs at either end.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of a Content-Length header: decimal digits alone, at most 12 of
// them. Nothing if it is anything else.
std::optional<std::size_t> contentLength(std::string_view value) {
  if (value.empty() || value.size() > 12) return std::nullopt;
  std::size_t length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

// What a header, `header` without its last CR LF CR LF, says of the body:
// its length, or why it says none.
struct HeaderReading {
  std::optional<std::size_t> length;
  std::string problem;
};

HeaderReading readHeader(std::string_view header) {
  HeaderReading reading;
  bool lengthSeen = false;
  while (!header.empty()) {
    const std::size_t end = std::min(header.find("\r\n"), header.size());
    const std::string_view field = header.substr(0, end);
    header.remove_prefix(std::min(end + 2, header.size()));
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return {std::nullopt, "a header line without a colon"};
    if (lowerCase(trimmed(field.substr(0, colon))) != LengthName) continue;
    if (lengthSeen) return {std::nullopt, "two Content-Length headers"};
    lengthSeen = true;
    reading.length = contentLength(trimmed(field.substr(colon + 1)));
    if (!reading.length) return {std::nullopt, "a Content-Length that is not a decimal number"};
  }
  if (!lengthSeen) reading.problem = "a header without Content-Length";
  return reading;
}

}  // namespace

void MessageReader::feed(std::string_view bytes) {
  if (skipping_ > 0) {
    const std::size_t skipped = std::min(skipping_, bytes.size());
    skipping_ -= skipped;
    bytes.remove_prefix(skipped);
  }
  pending_.append(bytes);
}

LspFrame MessageReader::next() {
  LspFrame frame;
  if (skipping_ > 0 || (resynchronising_ && !resynchronise())) return frame;
  if (inBody_) {
    if (pending_.size() < bodySize_) return frame;
    frame.kind = LspFrame::Kind::Message;
    frame.body = pending_.substr(0, bodySize_);
    pending_.erase(0, bodySize_);
    inBody_ = false;
    return frame;
  }
  const std::size_t end = pending_.find(HeaderEnd);
  if (end == std::string::npos) {
    if (pending_.size() <= MaxHeaderBytes) return frame;
    return dropHeader(pending_.size(),
                      "a header longer than " + decimalText(MaxHeaderBytes) + " bytes");
  }
  if (end > MaxHeaderBytes) {
    return dropHeader(end, "a header longer than " + decimalText(MaxHeaderBytes) + " bytes");
  }
  const HeaderReading header = readHeader(std::string_view(pending_).substr(0, end));
  if (!header.length) return dropHeader(end, header.problem);
  pending_.erase(0, end + HeaderEnd.size());
  if (*header.length > MaxMessageBytes) {
    const std::size_t skipped = std::min(*header.length, pending_.size());
    pending_.erase(0, skipped);
    skipping_ = *header.length - skipped;
    frame.kind = LspFrame::Kind::Dropped;
    frame.problem = "a message of " + decimalText(*header.length) + " bytes, more than the " +
                    decimalText(MaxMessageBytes) + " taken";
    return frame;
  }
  bodySize_ = *header.length;
  inBody_ = true;
  return next();
}

std::size_t MessageReader::findLengthName(std::size_t from, std::size_t to) const {
  const auto sameLetter = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  };
  const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(to);
  const auto found = std::search(pending_.begin() + static_cast<std::ptrdiff_t>(from), end,
                                 LengthName.begin(), LengthName.end(), sameLetter);
  return found == end ? std::string::npos : static_cast<std::size_t>(found - pending_.begin());
}

bool MessageReader::resynchronise() {
  const std::size_t found = findLengthName(0, pending_.size());
  if (found == std::string::npos) {
    // The last few bytes may begin the name.
    pending_.erase(0, pending_.size() - std::min(pending_.size(), LengthName.size() - 1));
    return false;
  }
  pending_.erase(0, found);
  resynchronising_ = false;
  return true;
}

LspFrame MessageReader::dropHeader(std::size_t headerEnd, std::string problem) {
  // A header may begin at a "Content-Length" after the start of this one:
  // what comes before it is passed over. Without one, the bad header is
  // passed over, and what follows it up to the next "Content-Length".
  const std::size_t found = findLengthName(1, headerEnd);
  if (found != std::string::npos) {
    pending_.erase(0, found);
  } else {
    pending_.erase(0, std::min(headerEnd + HeaderEnd.size(), pending_.size()));
    resynchronising_ = true;
  }
  LspFrame frame;
  frame.kind = LspFrame::Kind::Dropped;
  frame.problem = std::move(problem);
  return frame;
}

std::string framedMessage(std::string_view body) {
  return "Content-Length: " + decimalText(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace vozavav
