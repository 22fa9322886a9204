/*
 * Turns the update server's reply into an offer and checks a verified package against that offer.
 * evaluate_manifest_reply reads the HTTP status, parses the body with parse_update_manifest,
 * compares the version with the running one and picks the first listed target the manifest has.
 * parse_update_manifest builds its fields through the two text helpers. check_signed_release runs
 * later, with the offered manifest, once the package's signature has been read.
 */
#include "host/core/update/update_manifest.h"

namespace host {

namespace {

// A missing key and a JSON null both give an empty optional; any other non-text value is an error.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object,
                                                 std::string_view key) {
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return std::optional<std::string>();
  if (!member->is_string())
    return make_error("update manifest: \"" + std::string(key) + "\" must be a text");
  return std::optional<std::string>(member->get<std::string>());
}

// Missing and non-text are one error; `where` names the object in the message, e.g. "platform
// linux-x86_64".
Result<std::string> required_text(const nlohmann::json& object, std::string_view key,
                                  std::string_view where) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string())
    return make_error("update manifest: " + std::string(where) + " needs a text \"" +
                      std::string(key) + "\"");
  return member->get<std::string>();
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
  if (body.size() > kMaxManifestSize) return make_error("update manifest: too large");
  // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return make_error("update manifest: not JSON");
  if (!parsed.is_object()) return make_error("update manifest: not a JSON object");

  UpdateManifest manifest;
  auto version = required_text(parsed, "version", "the manifest");
  if (!version) return version.error();
  // The version is kept twice: parsed for ordering, and as text, which check_signed_release
  // compares byte for byte.
  auto semver = SemVer::parse(*version);
  if (!semver)
    return make_error("update manifest: version " + *version +
                      " is not a semantic version: " + semver.error().message);
  manifest.version = std::move(*semver);
  manifest.version_text = std::move(*version);

  auto notes = optional_text(parsed, "notes");
  if (!notes) return notes.error();
  manifest.notes = std::move(*notes);
  auto date = optional_text(parsed, "pub_date");
  if (!date) return date.error();
  manifest.pub_date = std::move(*date);

  auto platforms = parsed.find("platforms");
  if (platforms == parsed.end() || !platforms->is_object())
    return make_error("update manifest: \"platforms\" must be an object");
  // One malformed platform entry fails the whole manifest, even one that no target asks for.
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object())
      return make_error("update manifest: platform " + name + " must be an object");
    const std::string where = "platform " + name;
    auto url = required_text(entry, "url", where);
    if (!url) return url.error();
    auto signature = required_text(entry, "signature", where);
    if (!signature) return signature.error();
    manifest.platforms.emplace(name, PlatformRelease{std::move(*url), std::move(*signature)});
  }
  // Moved in last, after every field was read from it.
  manifest.raw = std::move(parsed);
  return manifest;
}

// A named target replaces the defaults; it is not added to them.
std::vector<std::string> update_targets(const std::optional<std::string>& named_target) {
  if (named_target) return {*named_target};
  // The program ships one Linux package, the signed folder archive.
  return {"linux-x86_64", "linux-x86_64-tar.gz"};
}

Result<std::optional<UpdateOffer>> evaluate_manifest_reply(
    long status, std::string_view body, const SemVer& running,
    const std::vector<std::string>& targets) {
  // Checked before the body is read, so a 204 with an empty body gives no offer instead of an
  // error.
  if (status == 204) return std::optional<UpdateOffer>();
  if (status < 200 || status > 299)
    return make_error("update check: the server answered HTTP " + std::to_string(status));
  auto manifest = parse_update_manifest(body);
  if (!manifest) return manifest.error();
  // An equal or older release is no offer, not an error.
  if (!(manifest->version > running)) return std::optional<UpdateOffer>();

  for (const auto& target : targets) {
    auto entry = manifest->platforms.find(target);
    if (entry == manifest->platforms.end()) continue;
    // The manifest moves into the offer, so the release is looked up again in the moved copy;
    // `entry` points into the moved-from map.
    UpdateOffer offer{std::move(*manifest), target, {}};
    offer.release = offer.manifest.platforms.find(target)->second;
    return std::optional<UpdateOffer>(std::move(offer));
  }
  std::string names;
  // Targets {"a", "b"} give "a, b".
  for (const auto& target : targets) names += (names.empty() ? "" : ", ") + target;
  return make_error("update manifest: no package for " + names);
}

Result<void> check_signed_release(std::string_view trusted_comment, std::string_view program,
                                  const UpdateManifest& offered, const SemVer& running) {
  // Program "app" and version text "0.8.0" give "app 0.8.0"; a comment of "app v0.8.0" fails,
  // though it names the same release.
  const std::string expected = std::string(program) + " " + offered.version_text;
  if (trusted_comment != expected)
    return make_error("update package: its signature names the release \"" +
                      std::string(trusted_comment) + "\", not the offered \"" + expected + "\"");
  if (!(offered.version > running))
    return make_error("update package: " + offered.version_text +
                      " is not newer than the running " + running.to_string());
  return {};
}

}  // namespace host
