#pragma once
// How deep a JSON value nests, found without recursion: writing a value's
// text recurses once per level, so a value from a page is checked first.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace host {

// The deepest value that is written out as text (bound SQL values, error texts).
inline constexpr std::size_t kDeepestWrittenJson = 64;

// Whether arrays and objects nest more than `limit` levels deep.
inline bool nested_deeper_than(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    if (depth >= limit) return true;
    for (const auto& member : *item) pending.emplace_back(&member, depth + 1);
  }
  return false;
}

}  // namespace host
