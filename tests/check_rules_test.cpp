#include "check_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace vozavav {
namespace {

struct DocumentedRule {
  std::string severity;  // "Error" or "Warning"
  bool fixable = false;
};

// The kinds of finding that the manual page lists: each an entry ".TP",
// ".B NAME", then "Error." or "Warning.", or either followed by ", with a
// fix.", as the page writes them.
std::map<std::string, DocumentedRule> documentedRules(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::map<std::string, DocumentedRule> rules;
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] != ".TP" || lines[i + 1].rfind(".B ", 0) != 0) continue;
    const std::string& kind = lines[i + 2];
    const std::string withFix = ", with a fix.";
    const bool fixable = kind.size() > withFix.size() &&
                         kind.compare(kind.size() - withFix.size(), withFix.size(), withFix) == 0;
    const std::string severity =
        kind.substr(0, fixable ? kind.size() - withFix.size() : kind.size() - 1);
    if ((severity != "Error" && severity != "Warning") || (!fixable && kind.back() != '.'))
      continue;
    std::string name = lines[i + 1].substr(3);
    for (std::size_t at; (at = name.find("\\-")) != std::string::npos;) name.erase(at, 1);
    EXPECT_EQ(rules.count(name), 0U) << name << " is listed twice";
    rules[name] = DocumentedRule{severity, fixable};
  }
  return rules;
}

// vozavav-check(1) lists every kind of finding by its name, with its
// severity and whether it has a fix, and no other.
TEST(CheckRulesTest, TheManualPageListsEveryRule) {
  const std::string page = testing::readFile(VOZAVAV_CHECK_MANUAL);
  ASSERT_FALSE(page.empty());
  const std::map<std::string, DocumentedRule> documented = documentedRules(page);
  for (const RuleDescription& rule : checkRules()) {
    const std::string name(rule.name);
    SCOPED_TRACE(name);
    // Lower-case words joined by single hyphens.
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
    EXPECT_TRUE(name.front() != '-' && name.back() != '-' && name.find("--") == std::string::npos);
    const auto entry = documented.find(name);
    ASSERT_NE(entry, documented.end()) << "not in the manual page";
    EXPECT_EQ(entry->second.severity, rule.severity == Severity::Error ? "Error" : "Warning");
    EXPECT_EQ(entry->second.fixable, rule.fixable);
    EXPECT_EQ(ruleNamed(name), &rule);
  }
  EXPECT_EQ(documented.size(), checkRules().size()) << "the page lists kinds that do not exist";
}

}  // namespace
}  // namespace vozavav
