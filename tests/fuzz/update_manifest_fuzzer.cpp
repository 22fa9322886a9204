// The manifest server's reply through the update check's decision: any HTTP
// status, any running version, any platform name and any body. The input is
//
//   <status>\n<running version>\n<target, or empty for this build's own>\n<body>
//
// (a status or a version that does not read becomes 0 or 0.0.0). Every
// answer must agree with the status, the manifest and the versions; the
// signature each platform entry carries is read as well, as the updater
// reads it before it trusts a package.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/update/minisign.h"
#include "host/core/update/update_manifest.h"

namespace {

std::string_view next_line(std::string_view& text) {
  const auto end = text.find('\n');
  const auto line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

void require(bool holds) {
  if (!holds) std::abort();
}

void check_manifest(const host::UpdateManifest& manifest) {
  // The version is kept as it was written, and reads back the same.
  require(manifest.version.to_string() == manifest.version_text);
  require(manifest.raw.is_object());
  for (const auto& [name, release] : manifest.platforms)
    static_cast<void>(host::minisign::decode_signature(release.signature));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto status_text = next_line(input);
  const auto running_text = next_line(input);
  const auto target_text = next_line(input);
  const std::string_view body = input;

  long status = 0;
  std::from_chars(status_text.data(), status_text.data() + status_text.size(), status);
  auto running = host::SemVer::parse(running_text);
  const host::SemVer running_version = running ? *running : host::SemVer{};
  const auto targets = host::update_targets(
      target_text.empty() ? std::nullopt : std::optional<std::string>(std::string(target_text)));
  require(!targets.empty());

  const auto manifest = host::parse_update_manifest(body);
  if (manifest) check_manifest(*manifest);
  const auto reply = host::evaluate_manifest_reply(status, body, running_version, targets);

  if (status == 204) {
    require(reply.ok() && !reply->has_value());
    return 0;
  }
  if (status < 200 || status > 299) {
    require(!reply.ok());
    require(reply.error().message.find("HTTP " + std::to_string(status)) != std::string::npos);
    return 0;
  }
  // A 2xx answer is exactly what its body says.
  if (!manifest) {
    require(!reply.ok() && reply.error().message == manifest.error().message);
    return 0;
  }
  const bool newer = manifest->version > running_version;
  if (!reply.ok()) {
    // Only a newer release without a package for any of the targets is an error.
    require(newer);
    for (const auto& target : targets) require(!manifest->platforms.contains(target));
    return 0;
  }
  if (!reply->has_value()) {
    require(!newer);
    return 0;
  }
  // An offer: a newer release, and the first target the manifest has a package for.
  const auto& offer = **reply;
  require(newer);
  require(offer.manifest.version == manifest->version);
  std::string first;
  for (const auto& target : targets)
    if (manifest->platforms.contains(target)) {
      first = target;
      break;
    }
  require(offer.target == first);
  const auto& entry = manifest->platforms.find(first)->second;
  require(offer.release.url == entry.url && offer.release.signature == entry.signature);
  return 0;
}
