// How vozavav-check shows its findings on a terminal, as GCC shows its
// diagnostics: the located message, then the line itself with a caret under
// the column, in GCC's colours when they are wanted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "definition_check.h"

namespace vozavav {

// A line shown in an excerpt is cut around the column to about this many
// terminal columns.
constexpr std::size_t ExcerptWidth = 72;

// `bytes` as a terminal may show them: printable ASCII and well-formed UTF-8
// as they stand, but every control character, C1 control, bidirectional or
// invisible formatting character as "<U+XXXX>" and every byte that is not
// well-formed UTF-8 as "<XX>", in hexadecimal. Nothing in it is a control
// byte or part of an escape sequence.
std::string visibleText(std::string_view bytes);

// The lines, each ended by "\n", that show `finding` of the file `fileName`:
// "FILE:LINE:COLUMN: error: MESSAGE [RULE]" (or "warning:"), the line's text after
// the line number and " | ", and a caret under the column after " | ". In
// the text a tab is spaces to the next multiple of 8, other bytes are shown
// as visibleText() shows them, the caret stands under the first column of
// what shows the byte, and a line wider than ExcerptWidth is cut around the
// caret, "..." marking each cut. The bytes of a line past the MaxLineLength
// read (Finding::textCut) are shown as a "..." after the text, and a column
// among them puts the caret under its first dot. With `colour`, the location is bold,
// "error:" and the rule's name bold red, "warning:" and the rule's name bold
// magenta, and the caret bold green.
std::string findingView(std::string_view fileName, const Finding& finding, bool colour);

// The summary line, bold with `colour`, ended by "\n".
std::string summaryView(std::string_view summary, bool colour);

}  // namespace vozavav
