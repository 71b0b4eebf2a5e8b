// Text of a fixed capacity, kept in place with a null after it: paths and the
// like, held without allocating. Text that does not fit is refused whole,
// never cut.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace vozavav {

// The bytes of `text` from `begin`, at most `length` of them: substr without
// its exception, for a `begin` within the text (or at its end).
constexpr std::string_view sliceOf(std::string_view text, std::size_t begin,
                                   std::size_t length = std::string_view::npos) {
  const std::size_t rest = text.size() - begin;
  return {text.data() + begin, length < rest ? length : rest};
}

template <std::size_t Capacity>
class FixedText {
 public:
  // Constant: a FixedText in static storage needs no code to start, and
  // touches no page until it is used.
  constexpr FixedText() = default;

  // Replaces the text with `text`. Returns false, leaving it empty, if
  // `text` holds more than Capacity bytes.
  bool assign(std::string_view text) { return assign({text}); }
  bool assign(std::initializer_list<std::string_view> pieces) {
    clear();
    return append(pieces);
  }

  // Appends each of `pieces`. Returns false, leaving the text as it was, if
  // they do not all fit.
  bool append(std::string_view text) { return append({text}); }
  bool append(std::initializer_list<std::string_view> pieces) {
    std::size_t length = size_;
    for (const std::string_view piece : pieces) {
      if (piece.size() > Capacity - length) return false;
      length += piece.size();
    }
    for (const std::string_view piece : pieces) {
      if (!piece.empty()) std::memmove(text_ + size_, piece.data(), piece.size());
      size_ += piece.size();
    }
    text_[size_] = '\0';
    return true;
  }

  // Keeps the first `size` bytes, if there are more.
  void truncate(std::size_t size) {
    if (size >= size_) return;
    size_ = size;
    text_[size_] = '\0';
  }
  void clear() { truncate(0); }

  std::string_view view() const { return {text_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  // NOLINTNEXTLINE(readability-identifier-naming): named as std::string names it
  const char* c_str() const { return text_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::size_t size_ = 0;
  char text_[Capacity + 1] = {};
};

}  // namespace vozavav
