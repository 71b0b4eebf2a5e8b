#include "finding_view.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "decimal_text.h"
#include "visible_text.h"

namespace vozavav {
namespace {

// GCC's colours, as ECMA-48 SGR sequences, each followed by "erase to the
// end of the line" so that a background colour never spreads.
constexpr std::string_view Bold = "\x1b[01m\x1b[K";
constexpr std::string_view BoldRed = "\x1b[01;31m\x1b[K";
constexpr std::string_view BoldMagenta = "\x1b[01;35m\x1b[K";
constexpr std::string_view BoldGreen = "\x1b[01;32m\x1b[K";
constexpr std::string_view Green = "\x1b[32m\x1b[K";  // GCC's fixit-insert
constexpr std::string_view Red = "\x1b[31m\x1b[K";    // GCC's fixit-delete
constexpr std::string_view Reset = "\x1b[m\x1b[K";

constexpr std::string_view Ellipsis = "...";
constexpr std::size_t TabStop = 8;

std::string painted(std::string_view text, std::string_view style, bool colour) {
  if (!colour) return std::string(text);
  return std::string(style) + std::string(text) + std::string(Reset);
}

// One character or byte of a line, as it is shown.
struct Piece {
  std::size_t length = 1;  // of the bytes it shows
  std::string shown;
  std::size_t width = 0;  // in terminal columns
};

bool inRange(std::uint32_t c, std::uint32_t low, std::uint32_t high) {
  return c >= low && c <= high;
}

// Combining marks take no column of their own.
bool isCombining(std::uint32_t c) {
  return inRange(c, 0x0300, 0x036F) || inRange(c, 0x0483, 0x0489) || inRange(c, 0x0591, 0x05BD) ||
         inRange(c, 0x0610, 0x061A) || inRange(c, 0x064B, 0x065F) || inRange(c, 0x1AB0, 0x1AFF) ||
         inRange(c, 0x1DC0, 0x1DFF) || inRange(c, 0x20D0, 0x20FF) || inRange(c, 0xFE00, 0xFE0F) ||
         inRange(c, 0xFE20, 0xFE2F);
}

// East Asian wide and full-width characters, and emoji, take two columns.
bool isWide(std::uint32_t c) {
  return inRange(c, 0x1100, 0x115F) || inRange(c, 0x2E80, 0x303E) || inRange(c, 0x3041, 0x33FF) ||
         inRange(c, 0x3400, 0x4DBF) || inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0xA000, 0xA4CF) ||
         inRange(c, 0xAC00, 0xD7A3) || inRange(c, 0xF900, 0xFAFF) || inRange(c, 0xFE30, 0xFE4F) ||
         inRange(c, 0xFF00, 0xFF60) || inRange(c, 0xFFE0, 0xFFE6) || inRange(c, 0x1F300, 0x1F64F) ||
         inRange(c, 0x1F900, 0x1F9FF) || inRange(c, 0x20000, 0x3FFFD);
}

// The piece that shows the bytes at bytes[i], `column` columns into the line.
Piece pieceAt(std::string_view bytes, std::size_t i, std::size_t column) {
  Piece piece;
  if (bytes[i] == '\t') {
    piece.width = TabStop - column % TabStop;
    piece.shown.assign(piece.width, ' ');
    return piece;
  }
  const ShownCharacter shown = showCharacter(bytes, i);
  piece.length = shown.length;
  if (shown.escapeSize > 0) {
    piece.shown.assign(shown.escape());
    piece.width = piece.shown.size();
  } else {
    piece.shown.assign(bytes.substr(i, shown.length));
    piece.width = isCombining(shown.codePoint) ? 0 : isWide(shown.codePoint) ? 2 : 1;
  }
  return piece;
}

std::vector<Piece> piecesOf(std::string_view bytes) {
  std::vector<Piece> pieces;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    pieces.push_back(pieceAt(bytes, i, column));
    column += pieces.back().width;
    i += pieces.back().length;
  }
  return pieces;
}

// The excerpt's text and the column of its caret, and where the bytes of
// the line are shown in it.
struct Excerpt {
  std::string text;
  std::size_t caret = 0;

  // The column in the excerpt of the piece that shows byte `byte` of the
  // line (the end of the line, or the "..." of the bytes not read, for a
  // byte past those read), or NotShown if the cut leaves it out.
  std::size_t columnOf(std::size_t byte) const {
    const std::size_t pieceCount = pieceBytes.size() - 1;
    std::size_t piece = 0;
    while (piece < pieceCount && pieceBytes[piece] <= byte) ++piece;
    piece = piece == 0 ? 0 : piece - 1;
    if (byte >= lineBytes) piece = pieceCount;
    if (piece < first || piece > last) return NotShown;
    return offset + starts[piece] - starts[first];
  }
  static constexpr std::size_t NotShown = ~std::size_t{0};

  std::vector<std::size_t> pieceBytes;  // the first byte of each piece of the line, and the end
  std::size_t lineBytes = 0;
  std::vector<std::size_t> starts;  // each piece's first column, and the end
  std::size_t first = 0;            // the pieces [first, last) are shown
  std::size_t last = 0;
  std::size_t offset = 0;  // the width of the "..." before them, if any
};

// Where each of `pieces` begins, counting `size` (its bytes in the line, or
// its columns on the screen), and where the last ends.
std::vector<std::size_t> startsOf(const std::vector<Piece>& pieces, std::size_t Piece::*size) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    starts.push_back(at);
    at += piece.*size;
  }
  starts.push_back(at);
  return starts;
}

// The piece under the caret at the 1-based byte column `column`: one past
// the last for the line end, or for the bytes past what was read.
std::size_t caretPieceOf(const std::vector<Piece>& pieces,
                         const std::vector<std::size_t>& firstBytes, std::size_t column) {
  const std::size_t at = column > 0 ? column - 1 : 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (at < firstBytes[i] + pieces[i].length) return i;
  }
  return pieces.size();
}

// Sets excerpt.first and excerpt.last to the pieces shown: all of them, or
// those that fit a window around `caretPiece` with room for an ellipsis at
// each cut. A line that leaves no column for a caret past its end is cut.
void chooseShownPieces(Excerpt& excerpt, std::size_t caretPiece) {
  const std::vector<std::size_t>& starts = excerpt.starts;
  const std::size_t count = starts.size() - 1;
  const std::size_t width = starts.back();
  std::size_t first = 0;
  std::size_t last = count;
  if (width + 1 > ExcerptWidth) {
    const std::size_t room = ExcerptWidth - 2 * Ellipsis.size();
    const std::size_t caretColumn = starts[caretPiece];
    std::size_t from = caretColumn > room / 2 ? caretColumn - room / 2 : 0;
    from = std::min(from, width + 1 - room);  // no room left over at the end
    while (first < caretPiece && starts[first] < from) ++first;
    last = first;
    while (last < count && starts[last + 1] <= starts[first] + room) ++last;
    last = std::max(last, std::min(caretPiece + 1, count));
  }
  excerpt.first = first;
  excerpt.last = last;
  excerpt.offset = first > 0 ? Ellipsis.size() : 0;
}

Excerpt excerptOf(std::string_view bytes, bool cut, std::size_t column) {
  std::vector<Piece> pieces = piecesOf(bytes);
  Excerpt excerpt;
  excerpt.pieceBytes = startsOf(pieces, &Piece::length);
  excerpt.lineBytes = bytes.size();
  const std::size_t caretPiece = caretPieceOf(pieces, excerpt.pieceBytes, column);
  if (cut) pieces.push_back(Piece{1, std::string(Ellipsis), Ellipsis.size()});
  excerpt.starts = startsOf(pieces, &Piece::width);
  chooseShownPieces(excerpt, caretPiece);

  if (excerpt.first > 0) excerpt.text = Ellipsis;
  for (std::size_t i = excerpt.first; i < excerpt.last; ++i) excerpt.text += pieces[i].shown;
  if (excerpt.last < pieces.size()) excerpt.text += Ellipsis;
  const std::size_t caretEnd = std::min(excerpt.last, caretPiece);
  excerpt.caret = excerpt.offset + excerpt.starts[caretEnd] - excerpt.starts[excerpt.first];
  return excerpt;
}

// The line under the caret that shows `fix` of the line `text`, as GCC shows
// its fix-it hints: what each edit writes, in green, at the column of what it
// replaces, and a red '-' under each column it deletes beyond that. A line
// end that an edit keeps is not shown, nor the part of a replacement that
// repeats what it replaces.
std::string fixView(const Excerpt& excerpt, std::string_view text, const Fix& fix, bool colour) {
  std::string view;
  std::size_t cursor = 0;
  for (const LineEdit& edit : fix.edits) {
    std::size_t from = edit.offset;
    std::size_t to = edit.offset + edit.length;
    std::string_view written = edit.replacement;
    if (edit.offset >= text.size()) {
      // The line end, which stays, and what is written after it.
      from = to = text.size();
      written.remove_prefix(std::min<std::size_t>(edit.length, written.size()));
    } else {
      const std::string_view replaced = text.substr(from, edit.length);
      while (!written.empty() && from < to && written.front() == replaced[from - edit.offset]) {
        written.remove_prefix(1);
        ++from;
      }
    }
    const std::size_t start = excerpt.columnOf(from);
    const std::size_t end = excerpt.columnOf(to);
    if (start == Excerpt::NotShown || end == Excerpt::NotShown || start < cursor) continue;
    std::string shown;
    appendVisibleText(shown, written);
    view += std::string(start - cursor, ' ');
    if (!shown.empty()) view += painted(shown, Green, colour);
    cursor = start + shown.size();
    if (end > cursor) {
      view += painted(std::string(end - cursor, '-'), Red, colour);
      cursor = end;
    }
  }
  return view;
}

}  // namespace

std::string findingHeadline(std::string_view shownName, const Finding& finding, bool colour) {
  const bool error = finding.severity == Severity::Error;
  const std::string_view style = error ? BoldRed : BoldMagenta;
  std::string location(shownName);
  location += ':' + decimalText(finding.line) + ':' + decimalText(finding.column) + ':';
  return painted(location, Bold, colour) + ' ' +
         painted(error ? "error:" : "warning:", style, colour) + ' ' + finding.message + " [" +
         painted(describeRule(finding.rule).name, style, colour) + ']';
}

std::string findingView(std::string_view fileName, const Finding& finding, bool colour) {
  std::string shownName;
  appendVisibleText(shownName, fileName);
  std::string view = findingHeadline(shownName, finding, colour) + '\n';

  const Excerpt excerpt = excerptOf(finding.text, finding.textCut, finding.column);
  const std::string number = decimalText(finding.line);
  const std::size_t margin = std::max<std::size_t>(number.size(), 5);
  view += std::string(margin - number.size(), ' ') + number + " | " + excerpt.text + '\n';
  view += std::string(margin, ' ') + " | " + std::string(excerpt.caret, ' ') +
          painted("^", BoldGreen, colour) + '\n';
  if (finding.fix) {
    view += std::string(margin, ' ') + " | " +
            fixView(excerpt, finding.text, *finding.fix, colour) + '\n';
  }
  return view;
}

std::string summaryView(std::string_view summary, bool colour) {
  return painted(summary, Bold, colour) + '\n';
}

}  // namespace vozavav
