#pragma once
// Glob patterns for window and web-view labels: matched against the whole
// label, letter case counting. `*` stands for any run of characters, `?` for
// one character, `[...]` for one character of a set (`[!...]` or `[^...]`
// for one outside it, `a-z` for a range); `\` takes the next character
// literally.

#include <string>
#include <string_view>
#include <vector>

#include "host/core/result.h"

namespace host {

class GlobPattern {
 public:
  // Fails on a class left open, an empty class, a reversed range or a
  // trailing backslash; the error names the pattern.
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

  friend bool operator==(const GlobPattern& a, const GlobPattern& b) { return a.text_ == b.text_; }

 private:
  struct Range {
    unsigned char first;
    unsigned char last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    Kind kind;
    unsigned char literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
    bool admits(unsigned char c) const;
  };

  GlobPattern() = default;
  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace host
