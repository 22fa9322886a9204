#pragma once
// The updater: looks for a newer release at the configured manifest URL and
// downloads, verifies and installs it.
//
//   updater.check {"target"?: text} -> null, or the update record
//     {"handle", "current_version", "version", "date", "notes", "raw_json"}
//   updater.download_and_install {"handle": n, "channel": id} -> null;
//     on the channel {"event":"Started","data":{"contentLength"?: n}},
//     {"event":"Progress","data":{"chunkLength": n}}, {"event":"Finished"}
//
// Both run on the worker pool. Every transfer is HTTPS only (redirects too),
// with the peer's certificate and host name verified, bounded connect and
// stall times and a size limit. A package is checked against its minisign
// signature with the configured key before a byte of it is unpacked; it is
// unpacked beside the program's folder and swapped in with one rename.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/core/permissions/operation_names.h"
#include "host/core/permissions/url.h"
#include "host/core/update/update_manifest.h"

namespace host {

struct UpdaterSettings {
  std::vector<Url> endpoints;
  std::string pubkey;
  // Always empty in a release build: only a test build may point the updater
  // at a test server's own certificate authority.
  std::string ca_file;
};

// {"endpoints": [URL text, ...], "pubkey": text}; the error names the member
// that is wrong.
Result<UpdaterSettings> parse_updater_settings(const Json& entry);

class UpdaterService : public Service {
 public:
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return service_names::kUpdater; }
  Result<void> init(App& app) override;
  bool handle(App& app, ServiceCall& call) override;
  const UpdaterSettings& settings() const { return settings_; }

 private:
  void check(App& app, ServiceCall& call);
  void download_and_install(App& app, ServiceCall& call);
  Result<Json> run_check(const std::optional<std::string>& target);
  Result<void> run_install(std::uint64_t handle, Channel& channel);

  const UpdaterSettings settings_;
  SemVer running_version_;
  std::filesystem::path program_folder_;  // as it was when the program started
  std::string executable_name_;

  std::mutex offers_mutex_;  // guards offers_ and next_handle_
  std::map<std::uint64_t, UpdateOffer> offers_;
  std::uint64_t next_handle_ = 1;

  std::atomic<bool> installing_{false};
};

// Parses the context's "updater" entry and adds the service to the app.
Result<void> register_updater(App& app);

}  // namespace host
