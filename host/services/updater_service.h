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
// Each runs on a thread of the updater's own (checks on one, installs on
// the other), never on the shared worker pool, and a check asked for while
// another is under way is refused at once. Every transfer is HTTPS only
// (redirects too), with the peer's certificate and host name verified, a
// bounded connect time, TCP keep-alive and a size limit; a check has an
// overall deadline, a download a floor on its rate, both on average and
// over the last stall window. Progress reaches the channel at most about
// ten times a second, each message the bytes since the one before. A package is checked against its
// minisign signature with the configured key, and its signed trusted
// comment against the offered release, before a byte of it is unpacked; it
// is unpacked beside the program's folder and swapped in with one rename.
// "Finished" is sent only once the new folder is in place, so a restart
// asked for after it always starts the new program.
//
// A program folder that holds the package marker (kPackageManagedMarker)
// belongs to the system's package manager: a check there answers null and
// asks no server.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/application/worker_pool.h"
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
  // A check that has not ended by then fails.
  std::chrono::seconds check_deadline{60};
  // A download fails once, after the grace time, its average rate since it
  // started is below the floor, and once fewer than the floor's bytes for
  // the stall window came in the last stall window, whatever came before.
  std::chrono::seconds download_grace{30};
  std::chrono::seconds download_stall_window{30};
  std::uint64_t download_rate_floor = 8 * 1024;  // bytes a second
};

// {"endpoints": [URL text, ...], "pubkey": text}; the error names the member
// that is wrong.
Result<UpdaterSettings> parse_updater_settings(const Json& entry);

class UpdaterService : public Service {
 public:
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}
  // Ends a transfer under way within about a second and waits for it.
  ~UpdaterService() override;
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
  bool package_managed_ = false;

  std::mutex offers_mutex_;  // guards offers_ and next_handle_
  std::map<std::uint64_t, UpdateOffer> offers_;
  std::uint64_t next_handle_ = 1;

  std::atomic<bool> checking_{false};
  std::atomic<bool> installing_{false};
  std::atomic<bool> ending_{false};  // set when the service goes: transfers stop

  // Last: their threads stop before the rest goes.
  WorkerPool check_thread_{"upd-check", 1};
  WorkerPool install_thread_{"upd-install", 1};
};

// Parses the context's "updater" entry and adds the service to the app. In a
// test build run under automation, TOVALI_TEST_UPDATER_ENDPOINT,
// TOVALI_TEST_UPDATER_CA_FILE, TOVALI_TEST_UPDATER_PUBKEY and
// TOVALI_TEST_UPDATER_SECONDS (the check deadline, the download's grace time
// and its stall window) replace the settings; otherwise they are never read.
Result<void> register_updater(App& app);

}  // namespace host
