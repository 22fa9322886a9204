/*
 * Checks SemVer::parse, to_string and SemVer's comparisons on semantic version text. Each part is
 * read into numbers and identifier lists, versions order by precedence, and malformed text is
 * refused with a message that quotes it. The helper parsed reports a parse failure as a test
 * failure and hands back a default SemVer, so the remaining checks still run.
 */
#include "host/core/update/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

SemVer parsed(const std::string& text) {
  auto version = SemVer::parse(text);
  // error() is read only when ok() is false, so a successful parse adds no message.
  EXPECT_TRUE(version.ok()) << text << ": " << (version.ok() ? "" : version.error().message);
  return version.ok() ? version.value() : SemVer{};
}

TEST(SemVer, ParsesEveryPart) {
  // Pre-release and build text split at dots into identifiers. A hyphen inside one, as in x-y, is
  // kept, the build identifier 007 keeps its leading zero, and to_string gives back the same text.
  const SemVer version = parsed("1.20.300-rc.1.x-y+build.007");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 20u);
  EXPECT_EQ(version.patch, 300u);
  EXPECT_EQ(version.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(version.to_string(), "1.20.300-rc.1.x-y+build.007");

  // 18446744073709551615 is 2^64 - 1, the largest major that fits in 64 bits; one more is refused
  // in the malformed cases.
  const SemVer largest = parsed("18446744073709551615.0.0");
  EXPECT_EQ(largest.major, 18446744073709551615u);
}

TEST(SemVer, PrecedenceFollowsTheOrderOfVersions) {
  struct Case {
    std::string lower, higher;
  };
  const std::vector<Case> cases{
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},     // more identifiers rank higher
      {"1.0.0-beta.2", "1.0.0-beta.11"},  // numbers compare as numbers
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},  // a pre-release precedes its release
      {"0.7.4", "0.7.10"},
      {"0.7.10", "0.8.0"},
      {"0.9.9", "1.0.0"},
      {"1.0.0-Z", "1.0.0-a"},  // ASCII order: upper case first
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},  // beyond 64 bits
  };
  // Both operators are checked for each pair, so a pair that orders correctly in only one
  // direction fails.
  for (const auto& c : cases) {
    EXPECT_LT(parsed(c.lower), parsed(c.higher)) << c.lower << " < " << c.higher;
    EXPECT_GT(parsed(c.higher), parsed(c.lower)) << c.higher << " > " << c.lower;
  }

  // Build metadata is ignored in precedence but not in equality.
  EXPECT_EQ(parsed("1.0.0+a") <=> parsed("1.0.0+b.2"), std::weak_ordering::equivalent);
  EXPECT_EQ(parsed("1.0.0-rc.1+x") <=> parsed("1.0.0-rc.1"), std::weak_ordering::equivalent);
  EXPECT_NE(parsed("1.0.0+a"), parsed("1.0.0+b"));
  EXPECT_EQ(parsed("1.0.0+a"), parsed("1.0.0+a"));
}

TEST(SemVer, RefusesMalformedText) {
  struct Case {
    std::string text, error_part;
  };
  const std::vector<Case> cases{
      {"", "empty text"},
      {"1.2", "expected major.minor.patch"},
      {"1.2.3.4", "expected major.minor.patch"},
      {"01.2.3", "major number has a leading zero"},
      {"1.02.3", "minor number has a leading zero"},
      {"1.2.03", "patch number has a leading zero"},
      {"1.2.3-01", "leading zero"},
      {"1.2.3-", "empty identifier"},
      {"1.2.3+", "empty identifier"},
      {"1.2.3-a..b", "empty identifier"},
      {"1.2.3-a_b", "character other than"},
      {"v1.2.3", "major number is not a decimal number"},
      {" 1.2.3", "major number is not a decimal number"},
      {"1..3", "minor number is empty"},
      {"18446744073709551616.0.0", "major number is too large"},
  };
  // Every message must quote the whole input and name what was wrong. 1.2.3-01 is refused, while a
  // build identifier such as 007 is accepted above.
  for (const auto& c : cases) {
    const auto version = SemVer::parse(c.text);
    ASSERT_FALSE(version.ok()) << "accepted \"" << c.text << "\"";
    EXPECT_NE(version.error().message.find("\"" + c.text + "\""), std::string::npos)
        << version.error().message;
    EXPECT_NE(version.error().message.find(c.error_part), std::string::npos)
        << c.text << ": " << version.error().message;
  }
}

}  // namespace
}  // namespace host
