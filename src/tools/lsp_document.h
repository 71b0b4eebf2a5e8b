// A document that the editor holds open, as the language server keeps it:
// its text, its version, the changes the editor sends, and the checker's last
// findings in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition_check.h"
#include "definition_outline.h"
#include "lsp_position.h"

namespace vozavav {

// A document's text is refused past this many bytes.
constexpr std::size_t MaxDocumentBytes = std::size_t{32} * 1024 * 1024;

// The findings kept of one check for the diagnostics; past them the check
// goes on, for its counts, but keeps nothing.
constexpr std::size_t MaxDiagnostics = 1000;

// A range of a document as the protocol gives it: from `start` to `end`.
struct TextRange {
  TextPosition start;
  TextPosition end;
};

// One change of the text as the editor sends it: `text` in place of
// `range`, or of the whole text when there is no range.
struct TextChange {
  std::optional<TextRange> range;
  std::string text;
};

// The checker's findings in one version of a document.
struct DocumentCheck {
  std::vector<Finding> findings;  // the first MaxDiagnostics, in the checker's order
  bool cut = false;               // more were found than are kept
};

class Document {
 public:
  Document(std::string text, long long version) : text_(std::move(text)), version_(version) {}

  const std::string& text() const { return text_; }
  long long version() const { return version_; }

  // Makes `changes`, one after another, each on the text the one before it
  // left, and takes `version`. Returns what is wrong instead, leaving the
  // text and version as they were: a range whose line the text does not
  // have, a range that ends before it starts, or a text past
  // MaxDocumentBytes. A character offset past its line's end is that end.
  std::string change(const std::vector<TextChange>& changes, long long version,
                     PositionEncoding encoding);

  // The findings of the current text under `options`, checked once per text
  // and options.
  const DocumentCheck& check(const CheckOptions& options);

  // What the converter stores from the current text, found once per text.
  const DefinitionOutline& outline();

  // Forgets the findings, for options that change.
  void forgetCheck() { check_.reset(); }

 private:
  std::string text_;
  long long version_ = 0;
  std::optional<DocumentCheck> check_;
  std::optional<DefinitionOutline> outline_;
};

// The byte offsets that `range` covers in `text`: nothing if the text has
// no such line or the range ends before it starts.
std::optional<std::pair<std::size_t, std::size_t>> rangeOffsets(std::string_view text,
                                                                const TextRange& range,
                                                                PositionEncoding encoding);

}  // namespace vozavav
