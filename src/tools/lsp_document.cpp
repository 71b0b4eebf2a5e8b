/*
 * Applies the editor's changes to a held document and computes the checker's findings and the
 * outline from its text on demand. A batch of changes is built on a copy, and text, version and
 * the dropping of both cached results come together at its end. Position lookups go through
 * rangeOffsets, which turns a protocol range into byte offsets.
 */
#include "lsp_document.h"

#include <utility>

#include "decimal_text.h"

namespace vozavav {

std::optional<std::pair<std::size_t, std::size_t>> rangeOffsets(std::string_view text,
                                                                const TextRange& range,
                                                                PositionEncoding encoding) {
  LineWalker lines(text);
  const std::optional<std::size_t> start = lines.offsetOf(range.start, encoding);
  const std::optional<std::size_t> end = lines.offsetOf(range.end, encoding);
  // Equal offsets pass: an empty range is a plain insertion.
  if (!start || !end || *end < *start) return std::nullopt;
  return std::make_pair(*start, *end);
}

std::string Document::change(const std::vector<TextChange>& changes, long long version,
                             PositionEncoding encoding) {
  std::string text = text_;
  for (const TextChange& change : changes) {
    std::pair<std::size_t, std::size_t> replaced(0, text.size());
    if (change.range) {
      const auto offsets = rangeOffsets(text, *change.range, encoding);
      if (!offsets) {
        return "a range from line " + decimalText(change.range->start.line) + " to line " +
               decimalText(change.range->end.line) + " that the document's " +
               decimalText(lineCount(text)) + " lines do not hold, or that ends before it starts";
      }
      replaced = *offsets;
    }
    // The replaced bytes are subtracted first, and lie within the text, so the unsigned sum cannot
    // wrap: 10 bytes with 4 replaced by 6 give 12.
    if (text.size() - (replaced.second - replaced.first) + change.text.size() > MaxDocumentBytes) {
      return "a document of more than " + decimalText(MaxDocumentBytes) + " bytes";
    }
    text.replace(replaced.first, replaced.second - replaced.first, change.text);
  }
  text_ = std::move(text);
  version_ = version;
  check_.reset();
  outline_.reset();
  return {};
}

const DocumentCheck& Document::check(const CheckOptions& options) {
  // The options are not compared with those of the kept findings, so a caller with new options has
  // to call forgetCheck() first.
  if (!check_) {
    DocumentCheck check;
    checkDefinitionBytes(
        text_,
        [&check](const Finding& finding) {
          if (check.findings.size() < MaxDiagnostics) {
            check.findings.push_back(finding);
          } else {
            check.cut = true;
          }
        },
        options);
    check_ = std::move(check);
  }
  return *check_;
}

const DefinitionOutline& Document::outline() {
  if (!outline_) outline_ = outlineDefinitions(text_);
  return *outline_;
}

}  // namespace vozavav
