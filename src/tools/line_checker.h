// Checking a definition file line by line: what is wrong with each line
// that the loader reads and stores, held until it can be passed on in line
// order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check_directive.h"
#include "check_rules.h"
#include "definition_check.h"
#include "definition_line.h"
#include "definition_loader.h"
#include "line_fix.h"
#include "unit_table.h"

namespace vozavav {

// Checks one line after another, as the loader reads and stores them into
// the table the converter would build, and holds what it finds until it can
// be passed on in order.
class LineChecker {
 public:
  // `totals`, when known, are the numbers of categories and units that the
  // converter stores from the whole file; `fileScope`, when known, the
  // warnings that its ignore-file directives silence (Suppressions).
  LineChecker(const FindingSink& sink, const CheckOptions& options, const UnitTable& table,
              std::optional<StoredTotals> totals, std::optional<RuleSet> fileScope)
      : sink_(sink),
        options_(options),
        table_(table),
        totals_(totals),
        suppressions_(options.ignored, fileScope) {}

  // Checks `loaded`, just stored, whose length in the file is `lengthInFile`.
  void checkLine(const LoadedLine& loaded, std::size_t lengthInFile);

  // Passes on the findings held so far, unless the latest category may
  // still turn out to have no units and fewer than MaxHeldFindings are
  // held, but for those from the first line of an ignore directive whose
  // use is not yet known (Suppressions). Past MaxHeldFindings they are passed
  // on all the same, so that memory stays bounded, and the category's
  // warning, or a directive's, if it comes, comes late. While the
  // suppressions hold everything to the end, what is passed on waits there,
  // and is put in line order if the file has a directive. Call after each
  // line.
  void release();

  // After a failed read: passes on every finding held. Whether the latest
  // category has units is unknown, so nothing is said of it, nor of the
  // directives.
  void abandon();

  // After the last line read: passes on every finding held, with those
  // `atEnd` and the directives' unused-ignore warnings, that are reported,
  // in order.
  void finish(std::vector<Finding> atEnd);

  // The line last checked ended at a CR with no LF after it, `lengthInFile`
  // bytes into the line, and more lines follow; `first` tells that no
  // earlier line did.
  void warnLoneCarriageReturn(std::size_t lengthInFile, bool first);

  // How many errors and warnings have been passed on.
  int errorCount() const { return errorCount_; }
  int warningCount() const { return warningCount_; }

 private:
  // Passes on the findings held from lines before `line`, in order, and
  // keeps the rest.
  void passOnBefore(long long line);

  // The first NUL byte of the file, among the bytes read: a UTF-16 text or
  // binary data has them, a definition file none.
  void checkForBinaryData(std::string_view text);

  // Line 1, which begins with a UTF-8 byte order mark: the converter reads
  // the mark as part of the line, so a definition after it becomes a comment.
  void checkByteOrderMark(std::string_view text);

  // Puts the held findings in line order, and by column within a line.
  void sortHeld();

  // Passes `finding` on to the sink, and counts it; or, while the
  // suppressions hold everything to the end, keeps it in `released_`.
  void passOn(Finding&& finding);

  // Passes on to the sink, and counts, the findings kept in `released_`.
  void passOnReleased();

  // Passes on every finding held, in order.
  void passOnAll();

  // Holds `finding` until it can be passed on, unless its kind is not
  // reported (CheckOptions::reports()) or a directive silences it: the one
  // place where --ignore and the directives leave a finding out. Returns
  // whether it is held.
  bool hold(Finding finding);

  // Holds each of `findings`, as hold() does, and empties it.
  void holdEach(std::vector<Finding>& findings) {
    if (!findings.empty()) holdAll(findings);
  }
  void holdAll(std::vector<Finding>& findings);

  // Holds a finding of the line being checked, as hold() does. Returns
  // whether it is held.
  bool add(std::size_t column, CheckRule rule, std::string message,
           std::optional<Fix> fix = std::nullopt);

  // The same for the finding at the line's start, with the fix that makes
  // the line the definition it was meant to be, if it has one.
  void addWithStartFix(std::size_t column, CheckRule rule, std::string message);

  // The fixes of the line being checked: none past binary data, and none of
  // the content of a line longer than what is read of it. A fix that makes
  // a definition of a line that was none is offered only while the table
  // has room for it, so that no line after it is pushed past a limit.
  void planFixes(const LoadedLine& loaded, std::size_t lengthInFile);

  // A line that does not begin with a digit, `text`, which the converter
  // ignores: it may look meant as a definition.
  void checkIgnoredLine(std::string_view text);

  // The line that reaches `limit`, which ends the reading.
  void reportLimit(TableLimit limit);

  // The Wrong line `line`, whose text is `text`: its one error.
  void reportWrongLine(const DefinitionLine& line, std::string_view text, std::size_t lengthInFile);

  // A definition line longer than what is read of it.
  void reportLongLine(std::size_t lengthInFile);

  // A Category or Unit line, just stored, whose text is `text`.
  void checkDefinition(const DefinitionLine& line, std::string_view text, std::size_t lengthInFile);

  // A category line, its name at `nameColumn`: a value that only rounds to 0, and a name that an
  // earlier category has. It stays open until its first unit.
  void checkCategory(std::string_view text, std::string_view name, std::size_t nameColumn,
                     std::size_t lengthInFile);

  // A unit line, its name at `nameColumn`: a subnormal factor, no category before it, and a name
  // that an earlier unit of its category has.
  void checkUnit(const DefinitionLine& line, std::size_t nameColumn);

  // The name of a definition, `name`, which begins `nameStart` bytes into
  // `text`: empty, blank at either end, holding a control byte, a C1 control
  // or a bidirectional control, or cut.
  void checkName(std::string_view text, std::size_t nameStart, std::string_view name,
                 std::size_t lengthInFile);

  // A name, `name` at `nameColumn`, that holds a C1 control or a character
  // that sets the direction of text: shown, it need not read as stored.
  void checkDisplayControls(std::string_view name, std::size_t nameColumn);

  // The latest category, if it has no unit, is reported as empty.
  void reportEmptyCategory();

  struct OpenCategory {
    long long line = 0;  // 0: none
    std::size_t column = 0;
    std::string name;
    int unitsBefore = 0;
    std::string text;  // the line as read
    bool textCut = false;
  };

  const FindingSink& sink_;
  const CheckOptions& options_;
  const UnitTable& table_;  // as the loader stores it
  std::vector<Finding> held_;
  std::vector<Finding> released_;           // passed on, in order, but kept to the end
  std::vector<Finding> directiveFindings_;  // of the line being checked, before they are held
  int errorCount_ = 0;
  int warningCount_ = 0;
  long long lineNumber_ = 0;
  std::string_view lineText_;  // of line lineNumber_, while it is checked
  std::size_t lengthInFile_ = 0;
  std::array<long long, MaxCategories> categoryLines_{};
  std::array<long long, MaxUnits> unitLines_{};
  OpenCategory openCategory_;
  bool binaryDataSeen_ = false;
  std::optional<StoredTotals> totals_;
  Suppressions suppressions_;
  LineFixes lineFixes_;  // of the line being checked
  bool lineIsDefinition_ = false;
  int addedCategories_ = 0;  // by the fixes offered so far
  int addedUnits_ = 0;
};

}  // namespace vozavav
