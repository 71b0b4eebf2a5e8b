// The kinds of finding that vozavav-check reports, each with the short name
// that stands after its findings, that --ignore takes and that SARIF calls
// its rule id. Once released, a name never changes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace vozavav {

enum class Severity { Error, Warning };

enum class CheckRule {
  // Errors: the lines the converter reports.
  CommaDecimalMark,
  TabSeparator,
  NumberSyntax,
  MissingDigits,
  ExponentRange,
  NumberTooLarge,
  NoSpace,
  CategoryLimit,
  UnitLimit,
  // Warnings: what the converter takes silently.
  NameTooLong,
  TrailingBlank,
  LeadingBlank,
  EmptyName,
  DigitName,
  ControlByte,
  DisplayControl,
  LineTooLong,
  RoundsToZero,
  SubnormalFactor,
  IgnoredDefinition,
  ByteOrderMark,
  UnitBeforeCategory,
  EmptyCategory,
  DuplicateCategory,
  DuplicateUnit,
  LoneCarriageReturn,
  TextAfterEnd,
  BinaryData,
  EmptyTable,
  // Warnings about the directives in comments (check_directive.h).
  UnknownKind,
  BadDirective,
  UnusedIgnore,
};

constexpr std::size_t CheckRuleCount = static_cast<std::size_t>(CheckRule::UnusedIgnore) + 1;

struct RuleDescription {
  CheckRule rule;
  std::string_view name;  // lower case, words joined by '-': "trailing-blank"
  Severity severity;
  bool fixable;                  // some findings of this kind carry a fix
  std::string_view summary;      // one short sentence, ended by a period
  std::string_view description;  // what the finding means, in a few sentences
};

// Every rule, in the order of CheckRule.
const std::array<RuleDescription, CheckRuleCount>& checkRules();

// The description of `rule`.
const RuleDescription& describeRule(CheckRule rule);

// The rule whose name is `name`, or nullptr if none is.
const RuleDescription* ruleNamed(std::string_view name);

// A set of rules, such as those --ignore names.
class RuleSet {
 public:
  void add(CheckRule rule) { members_[index(rule)] = true; }
  bool has(CheckRule rule) const { return members_[index(rule)]; }
  bool empty() const {
    return std::none_of(members_.begin(), members_.end(), [](bool member) { return member; });
  }

 private:
  static std::size_t index(CheckRule rule) { return static_cast<std::size_t>(rule); }
  std::array<bool, CheckRuleCount> members_{};
};

}  // namespace vozavav
