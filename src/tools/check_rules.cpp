/*
 * Holds one constant table that describes the kinds of finding, and looks rows up in it by enum
 * value or by name. The table is fixed at compile time and never written, so the lookups share no
 * changing state and may be called in any order. Lookup by value is plain indexing, which is right
 * only because a compile-time check proves that the rows stand in the order of CheckRule; lookup
 * by name compares row after row. Further assertions tie the numbers written in the texts to the
 * format's limits.
 */
#include "check_rules.h"

#include <algorithm>

#include "definition_format.h"
#include "number_field.h"
#include "unit_table.h"

namespace vozavav {
namespace {

// The descriptions below write the limits out, as text known when this is
// compiled; a limit that changes stops the build here until they say so.
static_assert(ExponentLimit == 4999, "exponent-range names the exponent limit");
// The bad-directive text writes 255 as well, so it changes along with the two named here.
static_assert(MaxLineLength == 255, "no-space and line-too-long name the bytes of a line read");
// The text also writes the limit plus one, as "21st": both numbers change together.
static_assert(MaxCategories == 20, "category-limit names the categories stored");
// As with categories, the text holds two numbers to change, 400 and "401st".
static_assert(MaxUnits == 400, "unit-limit names the units stored");
// Four texts write this 16: name-too-long, trailing-blank, duplicate-category and duplicate-unit.
static_assert(MaxNameLength == 16, "the name rules name the bytes of a name stored");

// One-letter names keep a row's severity on the line of its name. The choice has effects beyond
// display: --ignore refuses a kind whose row says E and accepts one whose row says W.
constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

// Each row gives its values by position: rule, name, severity, fixable, summary, description.
// Adjacent literals are joined with nothing between them, so a piece that continues must end in
// its own space. A new kind needs an enumerator and a row at the same position. CheckRuleCount is
// worked out from UnusedIgnore, so an enumerator placed after that one would not be counted, and
// its index would lie past the end of this table and of a RuleSet.
constexpr std::array<RuleDescription, CheckRuleCount> Rules = {{
    {CheckRule::CommaDecimalMark, "comma-decimal-mark", E, false, "A comma in a number.",
     "A comma cannot appear in a number: the decimal mark is a point. vozavav reports the line "
     "as wrong data and stores nothing for it."},
    {CheckRule::TabSeparator, "tab-separator", E, true, "A tab between the number and the name.",
     "Only a space separates the number from the name; a tab right after the number makes the "
     "line wrong data. The fix puts one space in place of the blanks."},
    {CheckRule::NumberSyntax, "number-syntax", E, false,
     "A byte that the number syntax does not allow.",
     "A letter, a second point, a sign outside the exponent or a byte that is not a "
     "hexadecimal digit after '$' makes the line wrong data."},
    {CheckRule::MissingDigits, "missing-digits", E, false, "A number that stops before its digits.",
     "The exponent letter, the exponent's sign or the '$' of a hexadecimal exponent must be "
     "followed by digits; without them the line is wrong data."},
    {CheckRule::ExponentRange, "exponent-range", E, false, "An exponent out of range.",
     "The exponent must lie strictly between -4999 and 4999, and a hexadecimal one must fit "
     "32 bits; otherwise the line is wrong data."},
    {CheckRule::NumberTooLarge, "number-too-large", E, false, "A value too large for a double.",
     "A value above about 1.8e308 cannot be stored, and the line is wrong data."},
    {CheckRule::NoSpace, "no-space", E, false,
     "A definition line without a space, so without a name.",
     "A line that begins with a digit needs a space after its number, within the 255 bytes "
     "that are read; without one it is wrong data."},
    {CheckRule::CategoryLimit, "category-limit", E, false,
     "A category past the 20 that are stored.",
     "The line that would store a 21st category is reported, and reading stops there: no line "
     "after it is stored."},
    {CheckRule::UnitLimit, "unit-limit", E, false, "A unit past the 400 that are stored.",
     "The line that would store a 401st unit is reported, and reading stops there: no line "
     "after it is stored."},
    {CheckRule::NameTooLong, "name-too-long", W, false,
     "A name longer than the 16 bytes that are stored.",
     "Only the first 16 bytes of a name are stored; the rest is lost, and the cut may split a "
     "UTF-8 character."},
    {CheckRule::TrailingBlank, "trailing-blank", W, true, "A stored name that ends in blanks.",
     "The spaces or tabs at the end of a name are stored with it. The fix deletes them, unless "
     "the name is cut at 16 bytes."},
    {CheckRule::LeadingBlank, "leading-blank", W, true, "A name that begins with a blank.",
     "Only the first space after the number separates it from the name; further blanks belong "
     "to the name. The fix leaves one space."},
    {CheckRule::EmptyName, "empty-name", W, false, "A definition with an empty name.",
     "Nothing follows the space after the number, so the name stored is empty."},
    {CheckRule::DigitName, "digit-name", W, false, "A stored name that begins with a digit.",
     "The number ends at the first space, so digits after it, as in a space used to group "
     "digits (1 000), begin the name instead of belonging to the number."},
    {CheckRule::ControlByte, "control-byte", W, false, "A control byte in a stored name.",
     "A byte below 20h other than a tab is stored in the name, where programs that show it "
     "may act on it."},
    {CheckRule::DisplayControl, "display-control", W, false,
     "A C1 control or a bidirectional control in a stored name.",
     "A C1 control (U+0080 to U+009F) or a character that sets the direction of text (such as "
     "U+202E) is stored in the name, which then may display other than it is stored."},
    {CheckRule::LineTooLong, "line-too-long", W, false, "A definition line longer than 255 bytes.",
     "Only the first 255 bytes of a line are read; the rest is passed over."},
    {CheckRule::RoundsToZero, "rounds-to-zero", W, false, "A value that is not 0 but rounds to 0.",
     "A value too small for a double rounds to 0, and the line then starts a category instead "
     "of defining a unit."},
    {CheckRule::SubnormalFactor, "subnormal-factor", W, false, "A factor below about 2.2e-308.",
     "A subnormal double keeps fewer significant bits, so the factor loses precision."},
    {CheckRule::IgnoredDefinition, "ignored-definition", W, true,
     "A definition that is ignored because something comes before its first digit.",
     "Only a line that begins with a digit defines something; one that begins with blanks, a "
     "sign or a point is a comment. The fix deletes the blanks or the '+', or writes a 0 before "
     "the point; a '-' has no fix."},
    {CheckRule::ByteOrderMark, "byte-order-mark", W, true,
     "A UTF-8 byte order mark before a definition on line 1.",
     "The byte order mark that some editors write at the start of a file makes line 1 begin "
     "with a byte other than a digit, so the definition there is read as a comment. The fix "
     "deletes it."},
    {CheckRule::UnitBeforeCategory, "unit-before-category", W, false, "A unit before any category.",
     "A unit that no category line precedes belongs to none, and is stored with category "
     "number 0."},
    {CheckRule::EmptyCategory, "empty-category", W, false, "A category with no units.",
     "A category line that no unit follows before the next category line or the end."},
    {CheckRule::DuplicateCategory, "duplicate-category", W, false, "A category name used twice.",
     "Two categories store the same name (its first 16 bytes)."},
    {CheckRule::DuplicateUnit, "duplicate-unit", W, false,
     "A unit name used twice in one category.",
     "Two units of the same category store the same name (its first 16 bytes)."},
    {CheckRule::LoneCarriageReturn, "lone-cr", W, true,
     "A CR that ends a line without an LF after it.",
     "vozavav ends a line at a CR alone, but editors that end lines at LF do not, so their "
     "line numbers differ from there on. The fix writes an LF after it."},
    {CheckRule::TextAfterEnd, "text-after-end", W, false, "Text after the ^Z that ends the input.",
     "A ^Z byte (1Ah) ends the input; whatever follows it is never read."},
    {CheckRule::BinaryData, "binary-data", W, false,
     "A NUL byte: the file looks like UTF-16 or binary data.",
     "A definition file is text in an ASCII-compatible encoding; a NUL byte shows a UTF-16 "
     "file or binary data, such as a unit table given by mistake, whose lines define nothing "
     "as intended. No fix is offered from there on."},
    {CheckRule::EmptyTable, "empty-table", W, false, "A file that defines nothing.",
     "The file holds no category and no unit, so vozavav would replace the table with an "
     "empty one."},
    {CheckRule::UnknownKind, "unknown-kind", W, false,
     "A directive that names no kind of finding there is.",
     "A '; vozavav-check: ignore' or 'ignore-file' comment names a kind of finding that does "
     "not exist, perhaps misspelt; it silences nothing for that name."},
    {CheckRule::BadDirective, "bad-directive", W, false, "A directive that cannot be followed.",
     "A '; vozavav-check:' comment that neither says 'ignore' nor 'ignore-file', names no kind "
     "of finding, or is longer than the 255 bytes of a line that are read, is not followed."},
    {CheckRule::UnusedIgnore, "unused-ignore", W, false, "A directive that silences nothing.",
     "A kind of finding that a directive names draws no warning where the directive applies, "
     "is an error, which cannot be silenced, or is named twice."},
}};

// Compares each row's own rule with its index. If the rows of name-too-long (9) and trailing-blank
// (10) were swapped, index 9 would hold 10 and the result would be false. A forgotten row is
// caught too: the array fills its last place with zeros, so index 31 would hold rule 0. It is
// constexpr so that the assertion below can call it.
constexpr bool inRuleOrder() {
  for (std::size_t i = 0; i < Rules.size(); ++i) {
    if (static_cast<std::size_t>(Rules[i].rule) != i) return false;
  }
  return true;
}
// describeRule() depends on this: with rows out of order it would return another kind's
// description, and nothing at run time would show it.
static_assert(inRuleOrder(), "the rules are described in the order of CheckRule");

}  // namespace

// The reference is to a constant that lives as long as the program, so callers may keep it, or
// pointers to its rows.
const std::array<RuleDescription, CheckRuleCount>& checkRules() { return Rules; }

// Takes the enumerator's value as the index, without a search: TabSeparator is 1 and gives the
// second row. The index is not checked, so `rule` must be one of the enumerators, not a number
// cast to the type.
const RuleDescription& describeRule(CheckRule rule) {
  return Rules[static_cast<std::size_t>(rule)];
}

// Matches the whole name, byte for byte: "Digit-Name" and "digit" both give nullptr. So does an
// empty name, since no row has one; that is how --ignore=digit-name, with its trailing comma,
// comes to be refused: after the comma an empty name is left to look up.
const RuleDescription* ruleNamed(std::string_view name) {
  const auto* const found =
      std::find_if(Rules.begin(), Rules.end(),
                   [name](const RuleDescription& rule) { return rule.name == name; });
  // The end position has no row behind it, so it is tested before being dereferenced. Otherwise
  // the result points into the table itself, not to a copy, and stays valid after the call.
  return found == Rules.end() ? nullptr : &*found;
}

}  // namespace vozavav
