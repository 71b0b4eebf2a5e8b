// Feeds arbitrary bytes through the definition reader, line classification,
// the number field, the checker and its fixes, and the unit table reader,
// and stops the process on the first broken promise.
//
// Built with -fsanitize=fuzzer as a libFuzzer target; built with
// replay_main.cpp as a plain program that runs every file of the corpus.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check_directive.h"
#include "definition_check.h"
#include "definition_line.h"
#include "definition_loader.h"
#include "definition_patch.h"
#include "definition_reader.h"
#include "line_fix.h"
#include "number_field.h"
#include "table_dump.h"
#include "table_reader.h"
#include "unit_table.h"
#include "visible_text.h"

namespace vozavav {
namespace {

[[noreturn]] void fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "definition fuzzer: %s\n", what));  // aborting anyway
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

bool isPositiveZero(double value) { return value == 0.0 && !std::signbit(value); }

// Whether `text` is shown as it stands: nothing in it needs an escape.
bool standsAsItIs(std::string_view text) {
  std::string shown;
  appendVisibleText(shown, text);
  return shown == text;
}

// The lines a definition file holds, as README.md tells them: a line ends at
// CR LF, CR or LF and keeps its first MaxLineLength bytes; the first ^Z ends
// the input. An empty input still has one (empty) line.
std::vector<std::string> expectedLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  for (;;) {
    const std::size_t begin = i;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != EndOfInput) ++i;
    lines.emplace_back(bytes.substr(begin, std::min(i - begin, MaxLineLength)));
    if (i == bytes.size() || bytes[i] == EndOfInput) break;
    const char end = bytes[i++];
    if (end == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
    if (i == bytes.size() || bytes[i] == EndOfInput) break;
  }
  return lines;
}

// Where each CR that no LF follows ends a line, as {line, column}, when more
// input follows it.
std::vector<std::pair<long long, std::size_t>> loneCarriageReturnsOf(std::string_view bytes) {
  std::vector<std::pair<long long, std::size_t>> found;
  long long line = 1;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != EndOfInput; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    const bool more = i + 1 < bytes.size() && bytes[i + 1] != EndOfInput;
    if (bytes[i] == '\r' && more && bytes[i + 1] != '\n') found.emplace_back(line, i - begin + 1);
    if (bytes[i] == '\r' && more && bytes[i + 1] == '\n') ++i;  // CR LF
    ++line;
    begin = i + 1;
  }
  return found;
}

// An in-memory file that the real reader opens by path, as the converter
// opens units.txt.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("units.txt", MFD_CLOEXEC)) {
    if (fd_ < 0) fail("memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }  // read-only use; nothing to lose
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the contents with `bytes`. The pages already there are
  // overwritten rather than freed, which saves time on every input.
  void fill(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (written <= 0) {
        if (written < 0 && errno == EINTR) continue;
        fail("pwrite failed");
      }
      done += static_cast<std::size_t>(written);
    }
    if (::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) fail("ftruncate failed");
  }

  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

// Checks what classifyLine promises for one line.
void checkClassification(std::string_view line) {
  const DefinitionLine result = classifyLine(line);
  const bool startsWithDigit = !line.empty() && line.front() >= '0' && line.front() <= '9';
  check(startsWithDigit == (result.kind != LineKind::Ignored),
        "a line is ignored exactly when it does not begin with a digit");
  check((result.kind == LineKind::Wrong) == (result.fault != LineFault::None),
        "a line has a fault exactly when it is wrong");
  const std::size_t separator = line.find(' ');
  switch (result.kind) {
    case LineKind::Ignored:
      check(result.faultPosition == 0, "an ignored line has a fault position");
      [[fallthrough]];
    case LineKind::Wrong:
      check(result.name.empty(), "an ignored or wrong line has a name");
      check(isPositiveZero(result.factor), "an ignored or wrong line has a factor");
      break;
    case LineKind::Category:
      check(isPositiveZero(result.factor), "a category's factor is not +0.0");
      break;
    case LineKind::Unit:
      check(std::isfinite(result.factor), "a unit's factor is not finite");
      check(result.factor > 0.0, "a unit's factor is not positive");
      break;
  }
  if (result.kind == LineKind::Wrong) {
    const std::size_t fieldEnd = separator == std::string_view::npos ? line.size() : separator;
    const std::size_t at = result.faultPosition;
    // Every byte before the fault fits the number syntax.
    check(parseNumberField(line.substr(0, at)).status != NumberStatus::UnexpectedByte,
          "a byte before a wrong line's fault breaks the syntax");
    switch (result.fault) {
      case LineFault::None: fail("a wrong line has no fault");
      case LineFault::NoSpace:
        check(separator == std::string_view::npos && at == line.size(),
              "a line without a space is not wrong one past its end");
        break;
      case LineFault::UnexpectedByte:
        check(at < fieldEnd, "an unexpected byte lies outside the number field");
        break;
      case LineFault::MissingDigits:
        check(separator != std::string_view::npos && at == separator,
              "missing digits are not at the space");
        break;
      case LineFault::ExponentOutOfRange:
        check(separator != std::string_view::npos && at < separator &&
                  (line[at] == 'e' || line[at] == 'E'),
              "an exponent out of range is not at its letter");
        break;
      case LineFault::Overflow:
        check(separator != std::string_view::npos && at == 0,
              "an overflow is not at the line's start");
        break;
    }
    return;
  }
  if (result.kind == LineKind::Ignored) return;
  check(result.fault == LineFault::None && result.faultPosition == 0, "a definition has a fault");
  check(result.name.size() <= MaxNameLength, "a name is longer than MaxNameLength");
  check(separator != std::string_view::npos, "a classified line has no space");
  check(result.name.data() == line.data() + separator + 1 &&
            result.name == line.substr(separator + 1, MaxNameLength),
        "a name is not the bytes after the first space");
  const NumberField number = parseNumberField(line.substr(0, separator));
  check(number.status == NumberStatus::Ok && sameBits(number.value, result.factor),
        "a classified line's factor is not its number field's value");
}

// A decimal field that means the same as `field`, whose exponent is written
// with "$": the same digits with the exponent in decimal. Empty when the
// hexadecimal exponent has more than 32 significant bits.
std::string withDecimalExponent(std::string_view field) {
  const std::size_t dollar = field.find('$');
  const std::size_t sign = dollar - 1;
  const bool negative = field[sign] == '-';
  const std::size_t mantissaEnd = field[sign] == '-' || field[sign] == '+' ? sign - 1 : sign;
  std::string_view hex = field.substr(dollar + 1);
  while (!hex.empty() && hex.front() == '0') hex.remove_prefix(1);
  if (hex.size() > 8) return {};
  const unsigned long bits = hex.empty() ? 0 : std::stoul(std::string(hex), nullptr, 16);
  long long exponent = bits >= 0x80000000UL ? static_cast<long long>(bits) - 0x100000000LL
                                            : static_cast<long long>(bits);
  if (negative) exponent = -exponent;
  return std::string(field.substr(0, mantissaEnd + 1)) + std::to_string(exponent);
}

// Checks parseNumberField on `field`, against glibc's correctly rounded
// strtod where the field is a valid number.
void checkNumberField(std::string_view field) {
  const NumberField number = parseNumberField(field);
  if (number.status != NumberStatus::Ok) {
    check(isPositiveZero(number.value), "a rejected number field has a value");
    const std::size_t at = number.faultPosition;
    switch (number.status) {
      case NumberStatus::Ok: break;
      case NumberStatus::UnexpectedByte:
        check(at < field.size(), "an unexpected byte lies past the field");
        // Every byte before it fits the syntax.
        check(parseNumberField(field.substr(0, at)).status != NumberStatus::UnexpectedByte,
              "a byte before the unexpected one breaks the syntax");
        break;
      case NumberStatus::MissingDigits:
        check(at == field.size(), "missing digits are not at the field's end");
        break;
      case NumberStatus::ExponentOutOfRange:
        check(at < field.size() && (field[at] == 'e' || field[at] == 'E'),
              "an exponent out of range is not at its letter");
        break;
      case NumberStatus::Overflow: check(at == 0, "an overflow is not at the field's start"); break;
    }
    return;
  }
  check(std::isfinite(number.value), "an accepted number field is not finite");
  check(!std::signbit(number.value), "an accepted number field is negative");

  // The field is now known to be digits, an optional fraction and an
  // optional exponent in range, which strtod reads alike. glibc's strtod
  // rounds correctly too, subnormals and underflow to +0.0 included.
  std::string decimal(field);
  if (decimal.find('$') != std::string::npos) decimal = withDecimalExponent(field);
  if (decimal.empty()) fail("an exponent of over 32 bits was accepted");
  char* end = nullptr;
  const double expected = std::strtod(decimal.c_str(), &end);
  check(end == decimal.c_str() + decimal.size(), "strtod stops inside an accepted field");
  check(sameBits(number.value, expected), "a number field's value differs from strtod's");
}

// Reads `bytes` through the real reader, checking every line.
std::vector<std::string> readAndCheck(MemoryFile& file, std::string_view bytes) {
  file.fill(bytes);
  DefinitionReader reader;
  check(reader.openDefinitionFile(file.path()), "the reader cannot open the input");
  std::vector<std::string> lines;
  do {
    const std::string_view line = reader.readDefinitionLine();
    check(!reader.readFailed(), "reading an in-memory file failed");
    check(line.size() <= MaxLineLength, "a line is longer than MaxLineLength");
    // Every line but the first consumes at least one byte: more lines than
    // that means reading would never end.
    check(lines.size() <= bytes.size(), "more lines than bytes: reading does not end");
    checkClassification(line);
    if (!line.empty() && line.front() >= '0' && line.front() <= '9') {
      checkNumberField(line.substr(0, line.find(' ')));
    }
    lines.emplace_back(line);
  } while (!reader.definitionFileAtEnd());
  return lines;
}

// Any bytes are either refused as a table, naming the record at fault, or are
// a table the converter could have written: its dump then converts back, line
// by line, to exactly these bytes.
void checkTableReader(MemoryFile& file, std::string_view bytes) {
  const TableCheck result = checkUnitTable(bytes);
  if (result.fault != TableFault::None) {
    check(result.recordNumber >= 1 && !result.reason.empty(),
          "a refused table names no record or reason");
    return;
  }
  // On a terminal every line, without its CR LF, is shown as it stands.
  const std::string shownDump = dumpUnitTable(result.table, NameBytes::Visible);
  for (std::size_t start = 0, end = 0; start < shownDump.size(); start = end + 2) {
    end = shownDump.find("\r\n", start);
    check(end != std::string::npos, "a dumped line does not end in CR LF");
    check(standsAsItIs(std::string_view(shownDump).substr(start, end - start)),
          "a dumped name shown on a terminal holds what a terminal acts on");
  }
  file.fill(dumpUnitTable(result.table));
  DefinitionReader reader;
  check(reader.openDefinitionFile(file.path()), "the reader cannot open the dump");
  struct DumpedLines {
    static void onLine(const LoadedLine& line) {
      check(line.definition.kind != LineKind::Wrong, "a dumped line is wrong data");
      check(line.limit == TableLimit::None, "a dump exceeds a limit");
    }
    void onLineFollows() {}
  } dumped;
  UnitTable rebuilt;
  static_cast<void>(forEachDefinition(reader, rebuilt, IgnoredLines::Shown, dumped));
  check(!reader.readFailed(), "reading an in-memory file failed");
  const UnitTable::FileBytes rebuiltBytes = rebuilt.fileBytes();
  check(std::string(rebuiltBytes.categories) + std::string(rebuiltBytes.units) == bytes,
        "a dumped table does not convert back to the same bytes");
}

bool isNoUnitsWarning(std::string_view message) {
  constexpr std::string_view Start = "category \"";
  constexpr std::string_view End = "\" has no units";
  return message.size() >= Start.size() + End.size() && message.substr(0, Start.size()) == Start &&
         message.substr(message.size() - End.size()) == End;
}

// How many of the first `count` findings lie on line `line` or later.
std::size_t findingsFromLine(const std::vector<Finding>& findings, std::size_t count,
                             long long line) {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.begin() + static_cast<std::ptrdiff_t>(count),
                    [line](const Finding& finding) { return finding.line >= line; }));
}

// The lines the converter reports as it loads them: each wrong line, and the
// line that reaches a limit.
class ReportedLines {
 public:
  void onLine(const LoadedLine& line) {
    if (line.definition.kind == LineKind::Wrong || line.limit != TableLimit::None) {
      lines_.push_back(line.number);
    }
  }
  void onLineFollows() {}
  const std::vector<long long>& lines() const { return lines_; }

 private:
  std::vector<long long> lines_;
};

// Runs the converter's loading loop on the file at `path`, which holds
// `bytes`, and checks that the checker's errors are exactly the lines it
// reports: each wrong line, and the line that reaches a limit; that both
// store as much; and that the checker warns of each lone CR that more lines
// follow, at its place, if the reading gets past it, the first saying that
// editors count lines otherwise from there on.
void checkCheckerAgainstConverter(const char* path, std::string_view bytes) {
  DefinitionReader reader;
  check(reader.openDefinitionFile(path), "the reader cannot open the input");
  UnitTable table;
  ReportedLines reported;
  const long long lineNumber =
      forEachDefinition(reader, table, IgnoredLines::MayBePassedOver, reported).lineCount;

  std::vector<Finding> findings;
  const DefinitionCheck result =
      checkDefinitionFile(path, [&](const Finding& finding) { findings.push_back(finding); });
  check(!result.systemError, "the checker cannot read the input");
  std::vector<long long> errors;
  std::vector<std::pair<long long, std::size_t>> loneCarriageReturns;
  long long previousLine = 0;
  std::size_t previousColumn = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    if (finding.severity == Severity::Error) errors.push_back(finding.line);
    if (finding.rule == CheckRule::LoneCarriageReturn) {
      check(finding.severity == Severity::Warning, "a lone CR is an error");
      check((finding.message.find("line numbers differ") != std::string::npos) ==
                loneCarriageReturns.empty(),
            "not the first lone CR alone says that line numbers differ");
      loneCarriageReturns.emplace_back(finding.line, finding.column);
    }
    check(finding.severity == describeRule(finding.rule).severity,
          "a finding's severity is not its rule's");
    check(finding.text.size() <= MaxLineLength, "a finding's line is longer than MaxLineLength");
    check(finding.line >= 1 && finding.column >= 1, "a finding has no line or column");
    check(finding.line <= lineNumber + 1, "a finding lies past the input");
    check(!finding.message.empty() && finding.message.find('\n') == std::string::npos,
          "a finding's message is not one line");
    check(standsAsItIs(finding.message), "a finding's message holds what a terminal acts on");
    if (finding.line > previousLine ||
        (finding.line == previousLine && finding.column >= previousColumn)) {
      previousLine = finding.line;
      previousColumn = finding.column;
      continue;
    }
    // The findings that may come late: a category's "has no units" warning,
    // or a directive's that it silences nothing, once MaxHeldFindings
    // findings from its line on have been passed on before it. The findings
    // around it stay in order.
    check(finding.severity == Severity::Warning &&
              (isNoUnitsWarning(finding.message) || finding.rule == CheckRule::UnusedIgnore) &&
              findingsFromLine(findings, i, finding.line) >= MaxHeldFindings,
          "findings are out of order");
  }
  check(errors == reported.lines(), "the checker's errors are not the converter's reported lines");
  std::vector<std::pair<long long, std::size_t>> lone = loneCarriageReturnsOf(bytes);
  // Only those of the lines read before the last are told.
  lone.erase(std::remove_if(lone.begin(), lone.end(),
                            [lineNumber](const auto& at) { return at.first >= lineNumber; }),
             lone.end());
  // A directive in a comment may silence some.
  check(loneCarriageReturns == lone || (bytes.find(DirectiveMark) != std::string_view::npos &&
                                        bytes.find("ignore") != std::string_view::npos),
        "the checker does not warn of each lone CR that more lines follow, at its place");
  check(result.errorCount == static_cast<int>(errors.size()) &&
            result.warningCount == static_cast<int>(findings.size() - errors.size()),
        "the checker miscounts its findings");
  check(result.categoryCount == table.categoryCount && result.unitCount == table.unitCount,
        "the checker stores differently from the converter");
}

// What the converter makes of one line.
struct StoredLine {
  LineKind kind = LineKind::Ignored;  // Category or Unit when it is stored
  bool refused = false;               // it reached a limit
  std::string name;
  std::uint64_t factorBits = 0;
  long long categoryLine = 0;  // a unit's category's line; 0 before any
};

// Records what the converter's loading loop makes of each line.
class StoredLines {
 public:
  void onLine(const LoadedLine& line) {
    StoredLine stored;
    const LineKind kind = line.definition.kind;
    stored.refused = line.limit != TableLimit::None;
    if (!stored.refused && (kind == LineKind::Category || kind == LineKind::Unit)) {
      stored.kind = kind;
      stored.name = std::string(line.definition.name);
      stored.factorBits = bitsOf(line.definition.factor);
      if (kind == LineKind::Category) latestCategory_ = line.number;
      stored.categoryLine = kind == LineKind::Unit ? latestCategory_ : 0;
    }
    check(line.number == static_cast<long long>(lines_.size()) + 1, "a line was passed over");
    lines_.push_back(stored);
  }
  void onLineFollows() {}
  const std::vector<StoredLine>& lines() const { return lines_; }

 private:
  long long latestCategory_ = 0;
  std::vector<StoredLine> lines_;
};

std::vector<StoredLine> storedLines(const char* path) {
  DefinitionReader reader;
  check(reader.openDefinitionFile(path), "the reader cannot open the input");
  UnitTable table;
  StoredLines stored;
  static_cast<void>(forEachDefinition(reader, table, IgnoredLines::Shown, stored));
  check(!reader.readFailed(), "reading an in-memory file failed");
  return stored.lines();
}

// Makes every fix the checker offers for `bytes`, and checks the promise of
// fixes: they apply to the bytes they were found in; checking the fixed
// bytes finds nothing more to fix; the converter stores from each fixed line
// what its fix says, and from every line that no fix touched what it stored
// before (a unit's category being another only where a fix made a category
// of a line between them); and it reads as many lines, so that no fix pushed
// a line past a limit. A fix of a line end alone leaves the line's content
// untouched.
void checkFixes(MemoryFile& file, std::string_view bytes) {
  file.fill(bytes);
  FixCollector fixes;
  std::map<long long, std::optional<StoredDefinition>> touched;  // by a fix of its content
  const DefinitionCheck result = checkDefinitionFile(file.path(), [&](const Finding& finding) {
    fixes.add(finding);
    if (!finding.fix) return;
    const bool content = std::any_of(
        finding.fix->edits.begin(), finding.fix->edits.end(),
        [](const LineEdit& edit) { return edit.purpose != EditPurpose::WriteLineFeed; });
    check(content == finding.fix->stores.has_value(),
          "a fix of a line's content does not say what the line then stores");
    check(touched.count(finding.line) == 0 || !content, "two fixes of one line's content");
    if (content) touched[finding.line] = finding.fix->stores;
  });
  check(!result.systemError, "the checker cannot read the input");
  const std::vector<StoredLine> before = storedLines(file.path());
  const std::optional<std::string> fixedBytes = applyFixes(bytes, fixes.lines());
  check(fixedBytes.has_value(), "the fixes do not apply to the bytes they were found in");
  if (fixes.empty()) return;

  file.fill(*fixedBytes);
  bool fixable = false;
  static_cast<void>(checkDefinitionFile(
      file.path(), [&](const Finding& finding) { fixable = fixable || finding.fix.has_value(); }));
  check(!fixable, "checking the fixed bytes finds more to fix");
  const std::vector<StoredLine> after = storedLines(file.path());
  check(after.size() == before.size(), "the fixed bytes are read to another line");
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto line = static_cast<long long>(i) + 1;
    const StoredLine& now = after[i];
    const StoredLine& was = before[i];
    const auto fix = touched.find(line);
    if (fix != touched.end()) {
      check(now.kind == fix->second->kind && now.name == fix->second->name && !now.refused,
            "a fixed line does not store what its fix says");
      continue;
    }
    check(now.kind == was.kind && now.refused == was.refused && now.name == was.name &&
              now.factorBits == was.factorBits,
          "a line that no fix touched stores another record");
    const bool categoryMadeByFix =
        touched.count(now.categoryLine) != 0 && now.categoryLine > was.categoryLine;
    check(now.categoryLine == was.categoryLine || categoryMadeByFix,
          "a unit that no fix touched went into another category");
  }
}

}  // namespace
}  // namespace vozavav

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vozavav;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static MemoryFile file;

  const std::vector<std::string> lines = readAndCheck(file, bytes);
  check(lines == expectedLines(bytes), "the reader splits lines differently from README.md");
  checkCheckerAgainstConverter(file.path(), bytes);
  checkFixes(file, bytes);

  // The same bytes after a first line that fills most of a read block: line
  // ends, cut lines and ^Z now straddle the block boundary, and must read the
  // same. Scanning the long first line costs more than all the rest, so only
  // one input in four, chosen by its size, takes this way.
  if (size % 4 == 0) {
    const std::size_t shift = 1 + size / 4 % 16;
    static std::string shifted;
    shifted.assign(ReadBlockSize - shift, 'x');
    shifted.back() = '\n';
    shifted.append(bytes);
    std::vector<std::string> expected = {std::string(MaxLineLength, 'x')};
    if (!bytes.empty() && bytes.front() != EndOfInput) {
      expected.insert(expected.end(), lines.begin(), lines.end());
    }
    check(readAndCheck(file, shifted) == expected, "reading depends on where a block ends");
  }

  // The whole input as one number field, which has no length limit.
  checkNumberField(bytes);

  // The same bytes as a unit table file.
  checkTableReader(file, bytes);

  return 0;
}
