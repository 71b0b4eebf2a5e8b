#include "definition_patch.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "decimal_text.h"
#include "definition_format.h"
#include "visible_text.h"

namespace vozavav {
namespace {

// One edit placed in the whole file: `length` bytes at `at` give way to
// `replacement`.
struct PlacedEdit {
  std::size_t at = 0;
  std::size_t length = 0;
  std::string_view replacement;
};

// Where each edit of `lines` lies in `bytes`, finding the lines as the
// converter does, by lineEndAt(). Nothing if a line or the bytes an edit
// replaces are not as the checker found them.
std::optional<std::vector<PlacedEdit>> placeEdits(std::string_view bytes,
                                                  const std::vector<LineEdits>& lines) {
  std::vector<PlacedEdit> placed;
  std::size_t start = 0;  // of line `number`
  long long number = 1;
  for (const LineEdits& line : lines) {
    for (; number < line.line; ++number) {
      const std::size_t end = nextLineEnd(bytes, start);
      const LineEnd lineEnd = lineEndAt(bytes, end);
      if (lineEnd.endsInput) return std::nullopt;
      start = end + lineEnd.length;
    }
    const std::size_t end = nextLineEnd(bytes, start);
    const std::string_view text = bytes.substr(start, end - start);
    if (text.substr(0, MaxLineLength) != line.text) return std::nullopt;
    for (const LineEdit& edit : line.edits) {
      // An edit replaces bytes of the line, or the CR alone that ends it.
      const bool inLine = edit.offset + edit.length <= text.size();
      const bool loneCarriageReturn = edit.offset == text.size() && edit.length == 1 &&
                                      lineEndAt(bytes, end).loneCarriageReturn;
      if (!inLine && !loneCarriageReturn) return std::nullopt;
      placed.push_back({start + edit.offset, edit.length, edit.replacement});
    }
  }
  return placed;
}

// `bytes` from `from` to `to` with those of `edits` made that lie there.
std::string editedRange(std::string_view bytes, std::size_t from, std::size_t to,
                        const std::vector<PlacedEdit>& edits) {
  std::string result;
  std::size_t kept = from;
  for (const PlacedEdit& edit : edits) {
    if (edit.at < from || edit.at >= to) continue;
    result.append(bytes.substr(kept, edit.at - kept));
    result.append(edit.replacement);
    kept = edit.at + edit.length;
  }
  result.append(bytes.substr(kept, to - kept));
  return result;
}

// The end of the line of a diff that begins at `start`: past its LF, or the
// end of the bytes. A diff's lines are patch(1)'s, which end at LF alone,
// not the definition file's (lineEndAt()): a CR stays within its line.
std::size_t diffLineEnd(std::string_view bytes, std::size_t start) {
  const std::size_t lineFeed = bytes.find('\n', start);
  return lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
}

// The start of the line of a diff before the one that begins at `start` (> 0).
std::size_t previousDiffLine(std::string_view bytes, std::size_t start) {
  const std::size_t lineFeed = start >= 2 ? bytes.rfind('\n', start - 2) : std::string_view::npos;
  return lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
}

// How many lines of a diff `text` makes.
long long diffLineCount(std::string_view text) {
  return std::count(text.begin(), text.end(), '\n') + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// Appends `lines`, each prefixed by `mark`, as lines of a diff.
void appendDiffLines(std::string& diff, char mark, std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
    diff += mark;
    diff.append(lines.substr(0, end));
    if (lines[end - 1] != '\n') diff += "\n\\ No newline at end of file\n";
    lines.remove_prefix(end);
  }
}

// Lines of context a hunk shows before and after its changed lines.
constexpr long long Context = 3;

// A line of the diff that the edits change: where it begins and ends, and
// its number, from 0.
struct ChangedLine {
  std::size_t start = 0;
  std::size_t end = 0;
  long long number = 0;
};

// The lines of the diff of `bytes` that `edits` (in order) change, in order
// and each once.
std::vector<ChangedLine> changedLines(std::string_view bytes,
                                      const std::vector<PlacedEdit>& edits) {
  std::vector<ChangedLine> changed;
  std::size_t counted = 0;  // the line numbers are counted up to here
  long long number = 0;
  for (const PlacedEdit& edit : edits) {
    if (!changed.empty() && edit.at < changed.back().end) continue;
    const std::size_t start = edit.at == 0 ? 0 : bytes.rfind('\n', edit.at - 1) + 1;
    number += std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted),
                         bytes.begin() + static_cast<std::ptrdiff_t>(start), '\n');
    counted = start;
    changed.push_back({start, diffLineEnd(bytes, start), number});
  }
  return changed;
}

// A hunk: the changed lines `first` to `last` (indexes of changedLines()),
// whose contexts meet, and the bytes it shows with those contexts, from
// `from`, the start of line `fromNumber` (from 0), to `to`.
struct Hunk {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  long long fromNumber = 0;
};

// The hunks that show the lines `changed` of the diff of `bytes`, in order.
std::vector<Hunk> hunksOf(std::string_view bytes, const std::vector<ChangedLine>& changed) {
  std::vector<Hunk> hunks;
  for (std::size_t first = 0; first < changed.size();) {
    std::size_t last = first;
    while (last + 1 < changed.size() &&
           changed[last + 1].number - changed[last].number <= 2 * Context + 1) {
      ++last;
    }
    Hunk hunk{first, last, changed[first].start, changed[last].end, changed[first].number};
    for (long long i = 0; i < Context && hunk.from > 0; ++i, --hunk.fromNumber) {
      hunk.from = previousDiffLine(bytes, hunk.from);
    }
    for (long long i = 0; i < Context && hunk.to < bytes.size(); ++i) {
      hunk.to = diffLineEnd(bytes, hunk.to);
    }
    hunks.push_back(hunk);
    first = last + 1;
  }
  return hunks;
}

// The lines of a hunk as the diff shows them, and how many lines of the old
// bytes and of the new they count.
struct HunkBody {
  std::string text;
  long long oldCount = 0;
  long long newCount = 0;
};

// Appends `run`, the new lines of a run of changed ones, to `body`, and
// empties it.
void appendNewRun(HunkBody& body, std::string& run) {
  appendDiffLines(body.text, '+', run);
  body.newCount += diffLineCount(run);
  run.clear();
}

// The lines of `hunk`: a run of changed lines is shown as diff shows it, the
// old lines, then the new ones, which `edits` make.
HunkBody hunkBody(std::string_view bytes, const Hunk& hunk, const std::vector<ChangedLine>& changed,
                  const std::vector<PlacedEdit>& edits) {
  HunkBody body;
  std::string newRun;
  std::size_t next = hunk.first;  // the next changed line
  for (std::size_t line = hunk.from; line < hunk.to;) {
    const std::size_t end = diffLineEnd(bytes, line);
    const std::string_view text = bytes.substr(line, end - line);
    ++body.oldCount;
    if (next <= hunk.last && changed[next].start == line) {
      appendDiffLines(body.text, '-', text);
      newRun += editedRange(bytes, line, end, edits);
      ++next;
    } else {
      appendNewRun(body, newRun);
      appendDiffLines(body.text, ' ', text);
      ++body.newCount;
    }
    line = end;
  }
  appendNewRun(body, newRun);
  return body;
}

// `name` for a diff header: as it stands, or quoted as git and GNU patch
// read quoted names.
std::string headerName(std::string_view name) {
  const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7F || c == '"' || c == '\\';
  });
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (byte < ' ' || byte >= 0x7F) {
      quoted += '\\';
      quoted += static_cast<char>('0' + (byte >> 6));
      quoted += static_cast<char>('0' + ((byte >> 3) & 7));
      quoted += static_cast<char>('0' + (byte & 7));
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

void FixCollector::add(const Finding& finding) {
  if (!finding.fix) return;
  if (lines_.empty() || lines_.back().line != finding.line) {
    if (!lines_.empty() && lines_.back().line > finding.line) sorted_ = false;
    lines_.push_back(LineEdits{finding.line, finding.text, {}});
  }
  std::vector<LineEdit>& edits = lines_.back().edits;
  edits.insert(edits.end(), finding.fix->edits.begin(), finding.fix->edits.end());
  std::sort(edits.begin(), edits.end(),
            [](const LineEdit& a, const LineEdit& b) { return a.offset < b.offset; });
}

const std::vector<LineEdits>& FixCollector::lines() {
  if (!sorted_) {
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const LineEdits& a, const LineEdits& b) { return a.line < b.line; });
    sorted_ = true;
  }
  return lines_;
}

std::optional<std::string> applyFixes(std::string_view bytes, const std::vector<LineEdits>& lines) {
  const std::optional<std::vector<PlacedEdit>> placed = placeEdits(bytes, lines);
  if (!placed) return std::nullopt;
  return editedRange(bytes, 0, bytes.size(), *placed);
}

std::optional<std::string> fixesAsDiff(std::string_view name, std::string_view bytes,
                                       const std::vector<LineEdits>& lines) {
  const std::optional<std::vector<PlacedEdit>> placed = placeEdits(bytes, lines);
  if (!placed) return std::nullopt;
  if (placed->empty()) return std::string();
  const std::vector<ChangedLine> changed = changedLines(bytes, *placed);
  const std::string header = headerName(name);
  std::string diff = "--- " + header + "\n+++ " + header + "\n";
  long long added = 0;  // lines the hunks so far add
  for (const Hunk& hunk : hunksOf(bytes, changed)) {
    const HunkBody body = hunkBody(bytes, hunk, changed, *placed);
    diff += "@@ -" + decimalText(hunk.fromNumber + 1) + "," + decimalText(body.oldCount) + " +" +
            decimalText(hunk.fromNumber + 1 + added) + "," + decimalText(body.newCount) + " @@\n";
    diff += body.text;
    added += body.newCount - body.oldCount;
  }
  return diff;
}

std::string visibleDiff(std::string_view diff) {
  std::string shown;
  while (!diff.empty()) {
    const std::size_t end = std::min(diff.find('\n'), diff.size());
    appendVisibleText(shown, diff.substr(0, end));
    shown += '\n';
    diff.remove_prefix(std::min(end + 1, diff.size()));
  }
  return shown;
}

}  // namespace vozavav
