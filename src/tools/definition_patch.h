// Making vozavav-check's fixes to a definition file's bytes, and showing
// them as a unified diff that patch(1) and git apply take.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition_check.h"
#include "line_fix.h"

namespace vozavav {

// The fixes of one line, as the checker read it.
struct LineEdits {
  long long line = 0;           // counted as the converter counts lines, from 1
  std::string text;             // the line's bytes as the checker read them, which the
                                // file must still hold for the edits to be made
  std::vector<LineEdit> edits;  // in the order of their offsets, apart
};

// Gathers the fixes of the findings that the checker passes on.
class FixCollector {
 public:
  // Keeps the fix of `finding`, if it has one.
  void add(const Finding& finding);

  bool empty() const { return lines_.empty(); }

  // The lines that have fixes, in order.
  const std::vector<LineEdits>& lines();

 private:
  std::vector<LineEdits> lines_;
  bool sorted_ = true;
};

// `bytes`, the whole of a definition file, with the edits of `lines` made.
// Lines are counted as the converter counts them. Returns nothing if a line
// to be fixed is missing or does not begin with the bytes the checker read
// of it, or an edit does not meet the bytes it replaces: the file changed
// after it was checked.
std::optional<std::string> applyFixes(std::string_view bytes, const std::vector<LineEdits>& lines);

// The unified diff from `bytes` to the same with the edits of `lines` made,
// in the form of diff -u: the headers "--- NAME" and "+++ NAME" (NAME in
// double quotes, with C escapes, if it holds a blank, a quote, a backslash or
// a control character), then hunks with three lines of context. Its lines
// are the bytes' lines as patch(1) counts them, ended by LF: a CR stays
// within its line, a line without an LF at the end of the file is marked
// "\ No newline at end of file". Empty when there is no edit; nothing when
// applyFixes() would refuse.
std::optional<std::string> fixesAsDiff(std::string_view name, std::string_view bytes,
                                       const std::vector<LineEdits>& lines);

// `diff`, as fixesAsDiff() writes it, as a terminal shows it: the bytes of
// each line before its LF as VisibleText (visible_text.h) shows them, so
// that no byte of the file (a CR included) acts on the terminal, each
// line ended by its LF. Patch(1) does not take what this makes.
std::string visibleDiff(std::string_view diff);

}  // namespace vozavav
