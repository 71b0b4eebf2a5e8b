// Checking a definition file: reading it exactly as the converter does, and
// saying what is wrong with it, and where.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "check_rules.h"
#include "line_fix.h"
#include "system_io.h"

namespace vozavav {

// One thing to tell about one line.
struct Finding {
  // A finding of the kind `kind`, with that kind's severity.
  Finding(long long lineNumber, std::size_t byteColumn, CheckRule kind, std::string words,
          std::string lineText, bool lineCut, std::optional<Fix> lineFix = std::nullopt)
      : line(lineNumber),
        column(byteColumn),
        severity(describeRule(kind).severity),
        rule(kind),
        message(std::move(words)),
        text(std::move(lineText)),
        textCut(lineCut),
        fix(std::move(lineFix)) {}

  long long line = 0;      // counted as the converter counts lines, from 1
  std::size_t column = 0;  // the 1-based byte position in the line as it stands
                           // in the file, so past MaxLineLength for a long line
  Severity severity;       // the rule's, as describeRule() gives it
  CheckRule rule;          // the kind of finding
  std::string message;     // plain words, without a line end
  std::string text;        // the line's bytes as the converter reads them: at most
                           // MaxLineLength, without the line end
  bool textCut = false;    // the line goes on in the file past `text`
  std::optional<Fix> fix;  // what makes the line as its author meant it, where
                           // nothing else can have been meant
};

// Findings after a category line that has no unit yet wait to learn whether
// it gets one, up to this many; then they are passed on all the same.
constexpr std::size_t MaxHeldFindings = 1000;

// Receives the findings one by one, in line order and by column within a
// line; only when MaxHeldFindings findings have been passed on after a
// category line that has no unit yet, or after the directive lines above a
// line (check_directive.h), does that category's "has no units" warning, or
// a directive's unused-ignore warning, come after them. A warning that a
// directive in the file silences is never passed on.
// An error is a line the converter reports: a wrong line, or the line
// that reaches a limit. A warning is something the converter takes silently
// that its author probably did not mean, such as the first CR of the file
// that ends a line without an LF after it, where editors that end lines at
// LF begin to count lines otherwise.
using FindingSink = std::function<void(const Finding&)>;

// What to check for.
struct CheckOptions {
  // Warnings of these kinds are neither passed on nor counted. Errors are
  // reported whatever it holds.
  RuleSet ignored;

  // Whether findings of the kind `rule` are passed on: every error, and the
  // warnings that are not ignored.
  bool reports(CheckRule rule) const {
    return describeRule(rule).severity == Severity::Error || !ignored.has(rule);
  }
};

struct DefinitionCheck {
  // Non-zero when the file could not be opened or read: why. The
  // findings before a failed read have been passed on; the counts are not
  // filled in.
  SystemError systemError;
  int errorCount = 0;
  int warningCount = 0;
  // What the converter would store.
  int categoryCount = 0;
  int unitCount = 0;
};

// Reads the definition file at `path` with the converter's reader and
// classifier, line by line until the input ends or a limit is reached, and
// passes what it finds to `sink` as it goes, but for the warnings that
// `options` ignores. Every line the converter
// reports as wrong gets exactly one error; the line that reaches a limit gets
// one, and ends the check as it ends the converter's reading. Findings are
// held back only from a category line until its first unit, since whether it
// has none is known only then.
DefinitionCheck checkDefinitionFile(const char* path, const FindingSink& sink,
                                    const CheckOptions& options = {});

// As checkDefinitionFile(), reading from `fd`, a file already open for
// reading (the standard input), which it closes.
DefinitionCheck checkDefinitions(FileHandle fd, const FindingSink& sink,
                                 const CheckOptions& options = {});

// As checkDefinitionFile(), reading `bytes`, the whole of a file read into
// memory, as a regular file is read: so what they store is known first.
DefinitionCheck checkDefinitionBytes(std::string_view bytes, const FindingSink& sink,
                                     const CheckOptions& options = {});

}  // namespace vozavav
