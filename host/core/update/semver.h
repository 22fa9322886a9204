#pragma once
// Semantic Versioning 2.0.0: parsing and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/result.h"

namespace host {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between '-' and '+'
  std::vector<std::string> build;        // identifiers after '+'

  // The whole text must be a version: no leading 'v', no surrounding space.
  static Result<SemVer> parse(std::string_view text);

  std::string to_string() const;

  // Exact equality, build metadata included.
  friend bool operator==(const SemVer&, const SemVer&) = default;
  // Precedence: build metadata is ignored, so two versions that differ only
  // in it are equivalent but not equal.
  friend std::weak_ordering operator<=>(const SemVer& a, const SemVer& b);
};

}  // namespace host
