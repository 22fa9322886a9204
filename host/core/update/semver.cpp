/*
 * Parses a version text into its three numbers and two identifier lists, and orders versions by
 * precedence. parse takes the text apart from the right: the build metadata after the first '+',
 * then the pre-release after the first '-' of what remains, then exactly three dot-separated
 * numbers. Each piece goes through parse_identifiers or parse_number, whose errors quote the whole
 * text. operator<=> compares the numbers, then the pre-release identifiers through
 * compare_identifier, and never looks at build metadata.
 */
#include "host/core/update/semver.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace host {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

Error version_error(std::string_view text, std::string_view reason) {
  return make_error("invalid version \"" + std::string(text) + "\": " + std::string(reason));
}

// The checks run in order: empty, non-digit, leading zero, then range. For example "01" is refused
// for its zero, while "18446744073709551616" passes the digit checks and is refused only when
// from_chars reports it out of range.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view part,
                                   std::string_view whole) {
  if (text.empty()) return version_error(whole, std::string(part) + " number is empty");
  if (!is_numeric(text))
    return version_error(whole, std::string(part) + " number is not a decimal number");
  if (text.size() > 1 && text[0] == '0')
    return version_error(whole, std::string(part) + " number has a leading zero");
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return version_error(whole, std::string(part) + " number is too large");
  return value;
}

// Splits a dot-separated identifier list; `numeric_rule` refuses leading
// zeros in numeric identifiers (pre-release only).
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view part,
                                                   bool numeric_rule, std::string_view whole) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  // An empty text or a dot at either end yields an empty identifier and an error, so "1.0.0-" and
  // "1.0.0-a." are refused. "alpha.1" gives {"alpha", "1"}.
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view identifier =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.empty())
      return version_error(whole, std::string(part) + " has an empty identifier");
    if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char))
      return version_error(whole, std::string(part) + " identifier \"" + std::string(identifier) +
                                      "\" holds a character other than [0-9A-Za-z-]");
    // Only the pre-release passes true, so build metadata such as "+001" keeps its zeros.
    if (numeric_rule && is_numeric(identifier) && identifier.size() > 1 && identifier[0] == '0')
      return version_error(whole, std::string(part) + " identifier \"" + std::string(identifier) +
                                      "\" has a leading zero");
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

// Numeric identifiers have no leading zeros, so a longer one is larger;
// comparing by length first also copes with values beyond 64 bits.
std::weak_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Same-length digit strings compare the same as text or as numbers. For example "10" against
    // "9" is decided by length, 2 > 1, without converting either.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
  if (a_numeric) return std::weak_ordering::less;
  if (b_numeric) return std::weak_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return version_error(text, "empty text");
  std::string_view rest = text;

  SemVer version;
  // Cutting at '+' first means a '-' inside build metadata, as in "1.0.0+build-5", never starts a
  // pre-release.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), "build metadata", false, text);
    if (!build) return build.error();
    version.build = std::move(build.value());
    rest = rest.substr(0, plus);
  }
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), "pre-release", true, text);
    if (!pre) return pre.error();
    version.pre_release = std::move(pre.value());
    rest = rest.substr(0, dash);
  }

  const std::size_t first_dot = rest.find('.');
  const std::size_t second_dot =
      first_dot == std::string_view::npos ? std::string_view::npos : rest.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos ||
      rest.find('.', second_dot + 1) != std::string_view::npos)
    return version_error(text, "expected major.minor.patch");

  auto major = parse_number(rest.substr(0, first_dot), "major", text);
  if (!major) return major.error();
  auto minor = parse_number(rest.substr(first_dot + 1, second_dot - first_dot - 1), "minor", text);
  if (!minor) return minor.error();
  auto patch = parse_number(rest.substr(second_dot + 1), "patch", text);
  if (!patch) return patch.error();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Parsed numbers have no leading zeros, so for a parsed version this rebuilds the text it came
  // from.
  for (std::size_t i = 0; i < pre_release.size(); ++i)
    text += (i == 0 ? "-" : ".") + pre_release[i];
  for (std::size_t i = 0; i < build.size(); ++i) text += (i == 0 ? "+" : ".") + build[i];
  return text;
}

std::weak_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A pre-release ranks below the release it precedes.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i)
    if (auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0)
      return order;
  // All shared identifiers are equal, so the longer list ranks higher: "1.0.0-alpha" <
  // "1.0.0-alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace host
