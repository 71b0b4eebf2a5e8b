// How vozavav-check shows its findings on a terminal, as GCC shows its
// diagnostics: the located message, then the line itself with a caret under
// the column, in GCC's colours when they are wanted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "definition_check.h"

namespace vozavav {

// An excerpt shows at most this many terminal columns of a line, cut
// around the column where the whole line does not fit.
constexpr std::size_t ExcerptWidth = 72;

// The line that tells `finding` of the file whose name, as VisibleText
// (visible_text.h) shows it, is `shownName`, without a line end:
// "FILE:LINE:COLUMN: error: MESSAGE [RULE]" (or "warning:"). With `colour`,
// the location is bold, "error:" and the rule's name bold red, "warning:"
// and the rule's name bold magenta.
std::string findingHeadline(std::string_view shownName, const Finding& finding, bool colour);

// The lines, each ended by "\n", that show `finding` of the file `fileName`:
// its headline (findingHeadline(), the name shown as VisibleText shows it),
// the line's text after the line number and " | ", a caret under the column
// after " | ", and the finding's fix, if it has one, under the caret, as GCC
// shows a fix-it hint: what it writes at the column of what it replaces, and
// a '-' under each further column it deletes. In the text a tab is spaces to the next
// multiple of 8, other bytes are shown as showCharacter() shows them, the
// caret stands under the first column of what shows the byte. A line of
// ExcerptWidth columns or more (its "..." of bytes not read counted), which
// leaves no column for a caret past its end, is cut around the caret to at
// most ExcerptWidth columns, a "..." marking each cut.
// The bytes of a line past the MaxLineLength read (Finding::textCut) are
// shown as a "..." after the text, and a column among them puts the caret
// under its first dot. With `colour`, the headline is coloured, the caret
// bold green, what a fix writes green and what it deletes red.
std::string findingView(std::string_view fileName, const Finding& finding, bool colour);

// The summary line, bold with `colour`, ended by "\n".
std::string summaryView(std::string_view summary, bool colour);

}  // namespace vozavav
