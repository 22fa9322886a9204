#pragma once
// The page's files, compiled into the program: each entry is a key ("/" plus
// the file's path) and the file's bytes as one plain Brotli stream.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct AssetEntry {
  std::string key;
  std::span<const std::uint8_t> brotli;  // refers to constant data
};

class AssetSet {
 public:
  AssetSet() = default;
  AssetSet(std::vector<AssetEntry> entries, std::string script_hash_source)
      : entries_(std::move(entries)), script_hash_source_(std::move(script_hash_source)) {}

  // Set-up: nothing to prepare, the entries are constant data.
  void setup() {}

  // Exact-key lookup; nothing for a key the set does not hold.
  std::optional<std::span<const std::uint8_t>> get(std::string_view key) const {
    for (const auto& entry : entries_)
      if (entry.key == key) return entry.brotli;
    return std::nullopt;
  }

  void for_each(const std::function<void(const AssetEntry&)>& visit) const {
    for (const auto& entry : entries_) visit(entry);
  }

  // "'sha256-" + Base64 + "'" of the page's script; the same for every page,
  // since the program has one script.
  std::vector<std::string> script_hash_sources(std::string_view /*page*/) const {
    return {script_hash_source_};
  }

  const std::vector<AssetEntry>& entries() const { return entries_; }

 private:
  std::vector<AssetEntry> entries_;
  std::string script_hash_source_;
};

}  // namespace host
