/*
 * Checks GlobPattern::compile and matches on window and web-view labels. A pattern must match the
 * whole label, with case counting. The syntax covers *, ?, bracket classes with ranges and ! or ^
 * negation, and backslash escapes. Matching a star-heavy pattern against a long label must finish
 * fast. A malformed pattern is refused with a message that names the fault and quotes the pattern.
 */
#include "host/core/permissions/glob_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

TEST(GlobPattern, MatchesTheWholeLabelWithCaseCounting) {
  struct Case {
    std::string pattern, label;
    bool matches;
  };
  // A ] right after [ is a member, not the end, and a trailing - is literal. Two stars in a row
  // match like one, and the empty pattern matches only the empty label.
  const std::vector<Case> cases{
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "mai", false},
      {"settings", "setting", false},
      {"*", "", true},
      {"*", "anything", true},
      {"win-*", "win-", true},
      {"win-*", "win-42", true},
      {"win-*", "Win-42", false},
      {"*-tail", "a-b-tail", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a**c", "abc", true},
      {"?", "x", true},
      {"?", "", false},
      {"m?in", "main", true},
      {"[mn]ain", "nain", true},
      {"[mn]ain", "pain", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases) {
    const auto pattern = GlobPattern::compile(c.pattern);
    // The streamed message is built only when the assertion fails, so error() is read only for a
    // refused pattern.
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(pattern->matches(c.label), c.matches)
        << "\"" << c.pattern << "\" vs \"" << c.label << "\"";
  }
}

TEST(GlobPattern, StarHeavyPatternsStayFast) {
  // The 5000-character label has no b, so this can never match. A matcher that retried every split
  // at each of the eight stars would take far too long to find that out.
  const auto pattern = GlobPattern::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.ok());
  EXPECT_FALSE(pattern->matches(std::string(5000, 'a')));
}

TEST(GlobPattern, RefusesMalformedPatterns) {
  struct Case {
    std::string pattern, error_part;
  };
  // "[]" is unclosed because its ] is taken as a member, as the "[]]" case above shows.
  const std::vector<Case> cases{
      {"[abc", "unclosed character class"}, {"[]", "unclosed character class"},
      {"[!", "unclosed character class"},   {"[z-a]", "reversed range"},
      {"main\\", "trailing backslash"},
  };
  for (const auto& c : cases) {
    const auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(pattern.ok()) << "accepted \"" << c.pattern << "\"";
    EXPECT_NE(pattern.error().message.find(c.error_part), std::string::npos)
        << pattern.error().message;
    EXPECT_NE(pattern.error().message.find("\"" + c.pattern + "\""), std::string::npos)
        << pattern.error().message;
  }
}

}  // namespace
}  // namespace host
