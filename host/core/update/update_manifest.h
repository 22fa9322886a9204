#pragma once
// The update manifest ("latest.json") and the choice of the release it
// offers. Plain C++ so that the whole answer of a check, from the HTTP status
// to the offered package, can be tested and fuzzed without a network.
//
//   {"version": "0.8.0", "notes": "...", "pub_date": "2024-05-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64>"}}}

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/result.h"
#include "host/core/update/semver.h"

namespace host {

struct PlatformRelease {
  std::string url;
  std::string signature;  // Base64 of the package's minisign signature file
};

struct UpdateManifest {
  SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformRelease, std::less<>> platforms;
  nlohmann::json raw;
};

// A manifest bigger than this is refused before it is parsed.
inline constexpr std::size_t kMaxManifestSize = 1 << 20;

Result<UpdateManifest> parse_update_manifest(std::string_view body);

// The platform names a check looks for, in order: the named target alone,
// or this build's own platform and its fallback names.
std::vector<std::string> update_targets(const std::optional<std::string>& named_target);

struct UpdateOffer {
  UpdateManifest manifest;
  std::string target;  // the platform entry that was taken
  PlatformRelease release;
};

// What a check answers for the manifest server's reply: nothing for 204 or
// for a release that is not newer than `running`; an error for a status
// outside 2xx, a body that is not a manifest, or a manifest without an entry
// for any of `targets`.
Result<std::optional<UpdateOffer>> evaluate_manifest_reply(long status, std::string_view body,
                                                           const SemVer& running,
                                                           const std::vector<std::string>& targets);

// A verified package is installed only when its signed trusted comment names
// the release the manifest offered: exactly "<program> <version>" (the
// executable's name, one space, the manifest's version text), and that
// version is newer than `running`. So a package of an older release, signed
// with the right key, cannot be passed off as a new one.
Result<void> check_signed_release(std::string_view trusted_comment, std::string_view program,
                                  const UpdateManifest& offered, const SemVer& running);

}  // namespace host
