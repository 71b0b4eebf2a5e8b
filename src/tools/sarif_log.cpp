/*
 * Turns findings into the text of one SARIF log. Each JSON value is built as a finished string,
 * and nesting is done by passing the text of an inner object to raw() of an outer one. begin()
 * writes the head and leaves the results array open, result() adds to it, and end() closes it.
 * startFile() has to come before the calls about a file, because result(), fileChecked() and
 * fileFailed() all copy the location it stored. Summaries and failures are held back until end(),
 * since their members stand after the results.
 */
#include "sarif_log.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "check_rules.h"
#include "decimal_text.h"
#include "system_io.h"
#include "tool_command.h"
#include "utf8.h"
#include "version.h"

namespace vozavav {
namespace {

// `text`, which is well-formed UTF-8, as a JSON string.
std::string jsonString(std::string_view text) {
  constexpr std::string_view Hex = "0123456789abcdef";
  std::string json = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as C3h is negative and would pass the test for
    // control characters below; as unsigned it is 195 and is copied as it stands.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (byte < 0x20) {
          json += "\\u00";
          json += Hex[byte >> 4];
          json += Hex[byte & 0xF];
        } else {
          json += c;
        }
    }
  }
  return json + "\"";
}

// The version as SemVer has it: "1.23" is "1.23.0".
std::string semanticVersion(std::string_view version) {
  std::string semantic(version);
  // Adds one ".0" for each dot short of two, so "2" becomes "2.0.0", and a version with two dots
  // or more stays as it is.
  for (auto dots = std::count(version.begin(), version.end(), '.'); dots < 2; ++dots) {
    semantic += ".0";
  }
  return semantic;
}

// The bytes that a URI's path may hold as they stand: unreserved
// characters, sub-delimiters, ':', '@' and '/'.
bool mayStandInUriPath(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

// Works byte by byte, so a character of several bytes gives several escapes: C3h A9h becomes
// "%C3%A9". '%' is itself escaped, as "%25", so a file name that holds "%20" is not read back as a
// space. '/' passes, which keeps the path's segments apart.
std::string percentEncoded(std::string_view path) {
  constexpr std::string_view Hex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    if (mayStandInUriPath(c)) {
      encoded += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += Hex[byte >> 4];
    encoded += Hex[byte & 0xF];
  }
  return encoded;
}

// A JSON object, written member by member: {"name": value, ...}.
class JsonObject {
 public:
  // A member whose value is the JSON text `json`.
  JsonObject& raw(std::string_view name, std::string_view json) {
    // The text starts as "{" alone, so a size above 1 means that a member is already there and a
    // comma is due.
    text_ += text_.size() > 1 ? ", " : "";
    text_ += jsonString(name);
    text_ += ": ";
    // Goes in unescaped and unchecked, so it has to be one complete JSON value; plain text belongs
    // in string().
    text_ += json;
    return *this;
  }
  JsonObject& string(std::string_view name, std::string_view value) {
    return raw(name, jsonString(value));
  }
  JsonObject& number(std::string_view name, long long value) {
    return raw(name, decimalText(value));
  }
  JsonObject& boolean(std::string_view name, bool value) {
    return raw(name, value ? "true" : "false");
  }
  // A member holding a SARIF message: {"text": TEXT}.
  JsonObject& message(std::string_view name, std::string_view text) {
    return raw(name, JsonObject().string("text", text).json());
  }

  // Closes a copy, not `text_` itself, so members can still be added afterwards.
  std::string json() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

// A JSON array of the JSON texts `items`, each on a line of its own after
// `indent` when `indent` is given.
std::string jsonArray(const std::vector<std::string>& items, std::string_view indent = {}) {
  std::string json = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) json += ",";
    // With an indent, the line break goes before every item, the first too, and the comma ends the
    // line before. Without one, items are parted by ", ". No items give "[]" either way.
    json += indent.empty() ? (i > 0 ? " " : "") : "\n" + std::string(indent);
    json += items[i];
  }
  return json + "]";
}

std::string_view levelOf(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

// The region that `edit` of line `line` replaces, in code point columns of
// the line's bytes read, `text`: up to the start of the next line for the
// line end that it replaces.
std::string deletedRegion(long long line, std::string_view text, const LineEdit& edit) {
  // An edit's offset counts bytes from 0 and codePointColumn() takes byte columns from 1, hence
  // the + 1 in both calls. SARIF's endColumn is the column after the last character replaced. In
  // "1 é", an edit at offset 2 of length 2 covers the two bytes of "é" and gives columns 3 to 4. A
  // length of 0 gives equal columns, an insertion.
  JsonObject region;
  region.number("startLine", line)
      .number("startColumn", static_cast<long long>(codePointColumn(text, edit.offset + 1)));
  // Ending at column 1 of the next line takes in the whole line end, however many bytes it has;
  // the edit's length is not used here.
  if (edit.purpose == EditPurpose::WriteLineFeed) {
    return region.number("endLine", line + 1).number("endColumn", 1).json();
  }
  // With endLine left out, a SARIF region ends on its start line.
  const std::size_t end = codePointColumn(text, edit.offset + edit.length + 1);
  return region.number("endColumn", static_cast<long long>(end)).json();
}

}  // namespace

std::size_t codePointColumn(std::string_view text, std::size_t byteColumn) {
  // Unsigned, so `byteColumn` must be at least 1: 0 would wrap round to the largest value.
  const std::size_t byte = byteColumn - 1;
  std::size_t column = 1;
  std::size_t i = 0;
  while (i < text.size() && i <= byte) {
    std::uint32_t codePoint = 0;
    // A decoded length of 0 is raised to 1, so that a byte that starts no character counts as one
    // column and the loop still moves on.
    const std::size_t length = std::max<std::size_t>(decodeUtf8(text, i, codePoint), 1);
    if (byte < i + length) return column;
    i += length;
    ++column;
  }
  // Reached only when the text ran out at or before `byte`, so the difference cannot go below
  // zero. For the two bytes of "é" and byte column 5, the loop leaves column 2 and i 2, and the
  // result is 2 + (4 - 2) = 4.
  return column + (byte - i);
}

std::string fileUri(std::string_view path) {
  // Where '\\' separates names, as on Windows, a path may begin with a
  // drive ("C:/") or a server ("//server/share").
  const bool backslashes = pathsUseBackslashes();
  std::string generic(path);
  if (backslashes) std::replace(generic.begin(), generic.end(), '\\', '/');
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The slash is required: "C:units.txt" is relative to the drive's current directory, so it is no
  // file URI and falls through to the relative case.
  const bool drive = backslashes && generic.size() >= 3 && isLetter(generic[0]) &&
                     generic[1] == ':' && generic[2] == '/';
  if (drive) return "file:///" + percentEncoded(generic);
  // The path brings both slashes before the server name with it, so only the scheme is added.
  if (backslashes && generic.rfind("//", 0) == 0) return "file:" + percentEncoded(generic);
  if (generic.rfind('/', 0) == 0 && !backslashes) return "file://" + percentEncoded(generic);
  // A relative reference. A colon in its first segment would read as a
  // scheme.
  const std::string_view first = std::string_view(generic).substr(0, generic.find('/'));
  // The colon is not escaped by percentEncoded(), so "a:b.txt" becomes "./a:b.txt". In
  // "dir/a:b.txt" the colon comes after the first segment and needs no prefix.
  return (first.find(':') != std::string_view::npos ? "./" : "") + percentEncoded(generic);
}

void SarifLog::begin() {
  const std::string_view version = projectVersion();
  std::vector<std::string> rules;
  // Keeps the order of checkRules(). result() writes the numeric value of a finding's rule as
  // ruleIndex, an index into this array, so the two orders have to agree.
  for (const RuleDescription& rule : checkRules()) {
    rules.push_back(JsonObject()
                        .string("id", rule.name)
                        .message("shortDescription", rule.summary)
                        .message("fullDescription", rule.description)
                        .raw("defaultConfiguration",
                             JsonObject().string("level", levelOf(rule.severity)).json())
                        .raw("properties", JsonObject().boolean("fixable", rule.fixable).json())
                        .json());
  }
  const std::string driver = JsonObject()
                                 .string("name", "vozavav-check")
                                 .string("version", version)
                                 .string("semanticVersion", semanticVersion(version))
                                 .raw("rules", jsonArray(rules, "          "))
                                 .json();
  // The run's members up to its results, whose array stays open.
  std::string start = JsonObject()
                          .string("$schema", "https://json.schemastore.org/sarif-2.1.0.json")
                          .string("version", "2.1.0")
                          .json();
  start.pop_back();  // the closing brace
  // Leaves four brackets open: the log object, the runs array, the run and its results. end()
  // closes them in reverse. The columnKind stated here has to match what codePointColumn() counts.
  out_.writeLines(start + ", " + jsonString("runs") + ": [\n  {" + jsonString("tool") + ": " +
                  JsonObject().raw("driver", driver).json() + ",\n   " + jsonString("columnKind") +
                  ": " + jsonString("unicodeCodePoints") + ",\n   " +
                  jsonString("newlineSequences") + ": " +
                  jsonArray({jsonString("\r\n"), jsonString("\n"), jsonString("\r")}) + ",\n   " +
                  jsonString("results") + ": [");
}

void SarifLog::startFile(const char* path) {
  // Kept as finished JSON, because each result and each of its fixes repeats it; it holds until
  // the next call.
  artifactLocation_ = path != nullptr
                          ? JsonObject().string("uri", fileUri(path)).json()
                          : JsonObject().message("description", "the standard input").json();
}

void SarifLog::result(const Finding& finding) {
  const std::string region =
      JsonObject()
          .number("startLine", finding.line)
          .number("startColumn",
                  static_cast<long long>(codePointColumn(finding.text, finding.column)))
          .json();
  const std::string location =
      JsonObject()
          .raw("physicalLocation",
               JsonObject().raw("artifactLocation", artifactLocation_).raw("region", region).json())
          .json();
  JsonObject result;
  result.string("ruleId", describeRule(finding.rule).name)
      .number("ruleIndex", static_cast<long long>(finding.rule))
      .string("level", levelOf(finding.severity))
      .message("message", finding.message)
      .raw("locations", jsonArray({location}));
  // A fix becomes one change of the current file, with one replacement for each edit. All its
  // edits lie on the finding's own line, whose text gives their columns.
  if (finding.fix) {
    std::vector<std::string> replacements;
    for (const LineEdit& edit : finding.fix->edits) {
      JsonObject replacement;
      replacement.raw("deletedRegion", deletedRegion(finding.line, finding.text, edit));
      // A replacement without insertedContent only deletes its region.
      if (!edit.replacement.empty()) replacement.message("insertedContent", edit.replacement);
      replacements.push_back(replacement.json());
    }
    const std::string change = JsonObject()
                                   .raw("artifactLocation", artifactLocation_)
                                   .raw("replacements", jsonArray(replacements))
                                   .json();
    result.raw("fixes", jsonArray({JsonObject()
                                       .message("description", finding.fix->description)
                                       .raw("artifactChanges", jsonArray({change}))
                                       .json()}));
  }
  // The comma goes before a result, not after it, since at this point nobody knows whether another
  // follows. The flag is not reset for a new file, because the results of all files share one
  // array.
  out_.writeLines((firstResult_ ? "\n    " : ",\n    ") + result.json());
  firstResult_ = false;
}

void SarifLog::fileChecked(const DefinitionCheck& check) {
  summaries_.push_back(JsonObject()
                           .raw("artifactLocation", artifactLocation_)
                           .number("errorCount", check.errorCount)
                           .number("warningCount", check.warningCount)
                           .number("storedCategoryCount", check.categoryCount)
                           .number("storedUnitCount", check.unitCount)
                           .json());
}

void SarifLog::fileFailed(const std::string& message) {
  // No region is given: the failure concerns the file as a whole, not a line.
  const std::string location =
      JsonObject()
          .raw("physicalLocation", JsonObject().raw("artifactLocation", artifactLocation_).json())
          .json();
  notifications_.push_back(JsonObject()
                               .string("level", "error")
                               .message("message", visibleText(message))
                               .raw("locations", jsonArray({location}))
                               .json());
}

void SarifLog::end(int exitStatus) {
  JsonObject invocation;
  // Statuses 0 and 1 count as a completed run; from 2 on, the run is reported as unsuccessful.
  invocation.number("exitCode", exitStatus).boolean("executionSuccessful", exitStatus < 2);
  if (!notifications_.empty()) {
    invocation.raw("toolExecutionNotifications", jsonArray(notifications_));
  }
  // The first bracket closes the results array that begin() opened, which leaves "[]" if there
  // were no results. The last line closes the run, the runs array and the log object.
  out_.writeLines("],\n   " + jsonString("invocations") + ": " +
                  jsonArray({invocation.json()}, "    ") + ",\n   " + jsonString("properties") +
                  ": " + JsonObject().raw("checks", jsonArray(summaries_, "    ")).json() +
                  "}\n]}\n");
}

}  // namespace vozavav
