/*
 * Compiles a label glob into a flat token list once, then matches labels against it. compile turns
 * each star, question mark, escaped or plain byte and bracket class into one Token, merging runs
 * of stars. matches walks the tokens and the label together and asks Token::admits about
 * single-byte tokens. All comparisons are on unsigned bytes, so a non-ASCII character is matched
 * one byte at a time.
 */
#include "host/core/permissions/glob_pattern.h"

#include <cstddef>

namespace host {

namespace {

Error pattern_error(std::string_view pattern, std::string_view reason) {
  return make_error("invalid label pattern \"" + std::string(pattern) +
                    "\": " + std::string(reason));
}

}  // namespace

bool GlobPattern::Token::admits(unsigned char c) const {
  switch (kind) {
    case Kind::Literal:
      return c == literal;
    case Kind::AnyOne:
      return true;
    case Kind::Set: {
      bool inside = false;
      for (const auto& range : ranges)
        if (range.first <= c && c <= range.last) inside = true;
      // inside != negated flips the answer for a negated class. With [!a-c], 'b' is inside, so
      // admits returns false.
      return inside != negated;
    }
    case Kind::AnyRun:
      break;
  }
  // A star never admits a byte by itself. matches handles AnyRun before it ever calls admits.
  return false;
}

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern compiled;
  compiled.text_ = std::string(pattern);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    Token token{};
    if (c == '*') {
      token.kind = Token::Kind::AnyRun;
      ++i;
      // Consecutive stars mean the same as one.
      if (!compiled.tokens_.empty() && compiled.tokens_.back().kind == Token::Kind::AnyRun)
        continue;
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
      ++i;
    } else if (c == '\\') {
      if (i + 1 == pattern.size()) return pattern_error(pattern, "trailing backslash");
      token.kind = Token::Kind::Literal;
      token.literal = static_cast<unsigned char>(pattern[i + 1]);
      i += 2;
    } else if (c == '[') {
      token.kind = Token::Kind::Set;
      std::size_t j = i + 1;
      // '!' or '^' negates only right after '['. Anywhere else in the class it is an ordinary
      // member.
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        token.negated = true;
        ++j;
      }
      // A ']' right after the opening (and negation) is a member, not the end.
      bool first = true;
      bool closed = false;
      while (j < pattern.size()) {
        auto member = static_cast<unsigned char>(pattern[j]);
        if (member == ']' && !first) {
          closed = true;
          break;
        }
        if (member == '\\') {
          if (j + 1 == pattern.size()) return pattern_error(pattern, "trailing backslash");
          member = static_cast<unsigned char>(pattern[++j]);
        }
        first = false;
        ++j;
        // A '-' followed by ']' is a member, and that ']' closes the class. So [a-] holds 'a' and
        // '-'.
        if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
          auto last = static_cast<unsigned char>(pattern[j + 1]);
          j += 2;
          if (last == '\\') {
            if (j == pattern.size()) return pattern_error(pattern, "trailing backslash");
            last = static_cast<unsigned char>(pattern[j++]);
          }
          // For example [z-a] is refused instead of silently matching nothing.
          if (last < member) return pattern_error(pattern, "reversed range in character class");
          token.ranges.push_back({member, last});
        } else {
          token.ranges.push_back({member, member});
        }
      }
      // Also reached for "[]": its ']' is taken as the first member, and nothing closes the class
      // after it.
      if (!closed) return pattern_error(pattern, "unclosed character class");
      // j sits on the closing ']', so scanning resumes just past it.
      i = j + 1;
    } else {
      token.kind = Token::Kind::Literal;
      token.literal = c;
      ++i;
    }
    compiled.tokens_.push_back(std::move(token));
  }
  return compiled;
}

bool GlobPattern::matches(std::string_view label) const {
  // Greedy matching that returns to the last star on a mismatch: linear in
  // practice and never exponential, since a later star supersedes an earlier.
  std::size_t t = 0;
  std::size_t s = 0;
  // star_token equal to tokens_.size() means no star has been seen yet.
  std::size_t star_token = tokens_.size();
  std::size_t star_text = 0;
  while (s < label.size()) {
    const auto c = static_cast<unsigned char>(label[s]);
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star_token = t++;
      star_text = s;
    } else if (t < tokens_.size() && tokens_[t].admits(c)) {
      ++t;
      ++s;
    } else if (star_token != tokens_.size()) {
      t = star_token + 1;
      s = ++star_text;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens_.size();
}

}  // namespace host
