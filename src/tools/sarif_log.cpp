#include "sarif_log.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "check_rules.h"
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

// {"text": TEXT}, a SARIF message or description.
std::string textObject(std::string_view text) { return "{\"text\": " + jsonString(text) + "}"; }

// The version as SemVer has it: "1.23" is "1.23.0".
std::string semanticVersion(std::string_view version) {
  std::string semantic(version);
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

std::string levelOf(Severity severity) {
  return severity == Severity::Error ? "\"error\"" : "\"warning\"";
}

// The region that `edit` of line `line` replaces, in code point columns of
// the line's bytes read, `text`: up to the start of the next line for the
// line end that it replaces.
std::string deletedRegion(long long line, std::string_view text, const LineEdit& edit) {
  std::string region = "{\"startLine\": " + std::to_string(line) + ", \"startColumn\": " +
                       std::to_string(codePointColumn(text, edit.offset + 1));
  if (edit.purpose == EditPurpose::WriteLineFeed) {
    return region + ", \"endLine\": " + std::to_string(line + 1) + ", \"endColumn\": 1}";
  }
  return region + ", \"endColumn\": " +
         std::to_string(codePointColumn(text, edit.offset + edit.length + 1)) + "}";
}

}  // namespace

std::size_t codePointColumn(std::string_view text, std::size_t byteColumn) {
  const std::size_t byte = byteColumn - 1;
  std::size_t column = 1;
  std::size_t i = 0;
  while (i < text.size() && i <= byte) {
    std::uint32_t codePoint = 0;
    const std::size_t length = std::max<std::size_t>(decodeUtf8(text, i, codePoint), 1);
    if (byte < i + length) return column;
    i += length;
    ++column;
  }
  return column + (byte - i);
}

std::string fileUri(std::string_view path) {
  const std::filesystem::path file = std::filesystem::u8path(path);
  const std::string generic = file.generic_u8string();
  if (!file.is_absolute()) {
    // A colon in the first segment would read as a scheme.
    const std::string_view first = std::string_view(generic).substr(0, generic.find('/'));
    const std::string prefix = first.find(':') != std::string_view::npos ? "./" : "";
    return prefix + percentEncoded(generic);
  }
  if (generic.rfind("//", 0) == 0) return "file:" + percentEncoded(generic);  // a UNC path
  if (generic.rfind('/', 0) == 0) return "file://" + percentEncoded(generic);
  return "file:///" + percentEncoded(generic);  // a drive letter first
}

void SarifLog::begin() {
  const std::string version(projectVersion());
  out_.writeLines(
      "{\n"
      "  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
      "  \"version\": \"2.1.0\",\n"
      "  \"runs\": [\n"
      "    {\n"
      "      \"tool\": {\n"
      "        \"driver\": {\n"
      "          \"name\": \"vozavav-check\",\n"
      "          \"version\": " +
      jsonString(version) + ",\n          \"semanticVersion\": " +
      jsonString(semanticVersion(version)) + ",\n          \"rules\": [\n");
  const auto& rules = checkRules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const RuleDescription& rule = rules[i];
    out_.writeLines("            {\"id\": " + jsonString(rule.name) +
                    ", \"shortDescription\": " + textObject(rule.summary) +
                    ", \"fullDescription\": " + textObject(rule.description) +
                    ", \"defaultConfiguration\": {\"level\": " + levelOf(rule.severity) +
                    "}, \"properties\": {\"fixable\": " + (rule.fixable ? "true" : "false") + "}}" +
                    (i + 1 < rules.size() ? ",\n" : "\n"));
  }
  out_.writeLines(
      "          ]\n"
      "        }\n"
      "      },\n"
      "      \"columnKind\": \"unicodeCodePoints\",\n"
      "      \"newlineSequences\": [\"\\r\\n\", \"\\n\", \"\\r\"],\n"
      "      \"results\": [\n");
}

void SarifLog::startFile(const char* path) {
  artifactLocation_ = path != nullptr
                          ? "{\"uri\": " + jsonString(fileUri(path)) + "}"
                          : "{\"description\": " + textObject("the standard input") + "}";
}

void SarifLog::result(const Finding& finding) {
  const auto ruleIndex = static_cast<std::size_t>(finding.rule);
  std::string json =
      "        {\"ruleId\": " + jsonString(describeRule(finding.rule).name) +
      ", \"ruleIndex\": " + std::to_string(ruleIndex) +
      ", \"level\": " + levelOf(finding.severity) +
      ", \"message\": " + textObject(finding.message) +
      ", \"locations\": [{\"physicalLocation\": {\"artifactLocation\": " + artifactLocation_ +
      ", \"region\": {\"startLine\": " + std::to_string(finding.line) +
      ", \"startColumn\": " + std::to_string(codePointColumn(finding.text, finding.column)) +
      "}}}]";
  if (finding.fix) {
    json += ", \"fixes\": [{\"description\": " + textObject(finding.fix->description) +
            ", \"artifactChanges\": [{\"artifactLocation\": " + artifactLocation_ +
            ", \"replacements\": [";
    for (std::size_t i = 0; i < finding.fix->edits.size(); ++i) {
      const LineEdit& edit = finding.fix->edits[i];
      if (i > 0) json += ", ";
      json += "{\"deletedRegion\": " + deletedRegion(finding.line, finding.text, edit);
      if (!edit.replacement.empty()) {
        json += ", \"insertedContent\": " + textObject(edit.replacement);
      }
      json += "}";
    }
    json += "]}]}]";
  }
  out_.writeLines(std::string(firstResult_ ? "" : ",\n") + json + "}");
  firstResult_ = false;
}

void SarifLog::fileChecked(const DefinitionCheck& check) {
  summaries_.push_back("{\"artifactLocation\": " + artifactLocation_ +
                       ", \"errorCount\": " + std::to_string(check.errorCount) +
                       ", \"warningCount\": " + std::to_string(check.warningCount) +
                       ", \"storedCategoryCount\": " + std::to_string(check.categoryCount) +
                       ", \"storedUnitCount\": " + std::to_string(check.unitCount) + "}");
}

void SarifLog::fileFailed(const std::string& message) {
  notifications_.push_back(
      "{\"level\": \"error\", \"message\": " + textObject(visibleText(message)) +
      ", \"locations\": [{\"physicalLocation\": {\"artifactLocation\": " + artifactLocation_ +
      "}}]}");
}

void SarifLog::end(int exitStatus) {
  std::string json = firstResult_ ? "" : "\n";
  json +=
      "      ],\n"
      "      \"invocations\": [\n"
      "        {\"exitCode\": " +
      std::to_string(exitStatus) +
      ", \"executionSuccessful\": " + (exitStatus < 2 ? "true" : "false");
  if (!notifications_.empty()) {
    json += ", \"toolExecutionNotifications\": [";
    for (std::size_t i = 0; i < notifications_.size(); ++i) {
      json += (i > 0 ? ", " : "") + notifications_[i];
    }
    json += "]";
  }
  json += "}\n      ],\n      \"properties\": {\"checks\": [";
  for (std::size_t i = 0; i < summaries_.size(); ++i) {
    json += (i > 0 ? ",\n        " : "\n        ") + summaries_[i];
  }
  json += summaries_.empty() ? "]}\n" : "\n      ]}\n";
  json +=
      "    }\n"
      "  ]\n"
      "}\n";
  out_.writeLines(json);
}

}  // namespace vozavav
