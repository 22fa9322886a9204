/*
 * Checks for and installs program updates for the pages. A check downloads a manifest over HTTPS
 * from each configured endpoint in turn on the check thread. An offered update is kept under a
 * numbered handle, and at most kKeptOffers are kept. An install looks up that handle on the
 * install thread and downloads the package. It reports Started, Progress and Finished events on
 * the page's channel. It verifies the minisign signature and the release before replacing the
 * program folder. Both transfers go through https_get, whose libcurl callbacks enforce the size
 * limit, deadline, rate floor and ending flag. The destructor sets that ending flag to stop a
 * transfer under way.
 */
#include "host/services/updater_service.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeindex>

#include "host/core/json_args.h"
#include "host/core/permissions/operation_names.h"
#include "host/core/update/minisign.h"
#include "host/core/update/program_folder_swap.h"
#include "host/core/update/transfer_progress.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

constexpr long kConnectTimeoutSeconds = 20;
constexpr long kMaxRedirects = 5;
// Keep-alive probes after this long without a byte either way, and between
// probes: a peer gone without a reset (a dropped link, a lost NAT entry)
// ends the connection instead of leaving it open.
constexpr long kKeepAliveSeconds = 15;
// The page is told of a download's progress at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// 256 MiB, enforced both on the length the server declares and on the bytes actually received.
constexpr std::size_t kMaxPackageSize = 256u << 20;
// Longest "target" a check accepts; an empty target is refused as well.
constexpr std::size_t kMaxTargetName = 64;
// Offers a page may still download; older handles are forgotten.
constexpr std::size_t kKeptOffers = 8;

// Used with unique_ptr so that every early return in https_get frees the handle and the header
// list.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// When a transfer must give up, besides its size limit.
struct TransferLimits {
  // Set for checks only. Downloads are bounded by the rate rules instead, so a large package on a
  // slow but steady link can finish.
  std::optional<std::chrono::seconds> deadline;
  // The average-rate rule is skipped until this much time has passed, so a slow connection set-up
  // does not end a download.
  std::chrono::seconds rate_grace{0};
  // Bytes a second, on average since the start and over every stall window;
  // 0: none.
  std::uint64_t rate_floor = 0;
  // With rate_floor 1000 and this 30 s window, fewer than 30000 bytes received in the last 30 s
  // ends the transfer.
  std::chrono::seconds stall_window{30};
  // Points at the service's ending_ flag, which its destructor sets.
  const std::atomic<bool>* ending = nullptr;
};

// One per transfer. It is handed to both libcurl callbacks as their user pointer and lives on
// https_get's stack for the whole perform.
struct Transfer {
  // recent is built from started, which is declared above it and therefore already set; keep that
  // order of declaration.
  explicit Transfer(const TransferLimits& transfer_limits)
      : limits(transfer_limits), recent(transfer_limits.stall_window, started) {}

  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  std::function<void(std::size_t)> on_piece;  // bytes of each received piece
  std::function<void()> on_tick;              // at every progress call
  TransferLimits limits;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  RecentBytes recent;
  // A non-empty value means on_progress ended the transfer; https_get reports it in place of
  // libcurl's generic abort error.
  std::string given_up;  // why the transfer was ended, when a limit ended it
};

// libcurl calls this about once a second even while no byte comes, so a
// silent or trickling server is noticed in time.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  // Returning nonzero makes libcurl abort the transfer. The checks run in this order: quitting,
  // then deadline, then the rate rules.
  auto* transfer = static_cast<Transfer*>(user);
  const auto& limits = transfer->limits;
  if (limits.ending && limits.ending->load()) {
    transfer->given_up = "the program is ending";
    return 1;
  }
  const auto elapsed = std::chrono::steady_clock::now() - transfer->started;
  if (limits.deadline && elapsed > *limits.deadline) {
    transfer->given_up =
        "no whole answer within " + std::to_string(limits.deadline->count()) + " s";
    return 1;
  }
  // Runs even while no byte arrives, so a batched progress sum still reaches the page during a
  // silence.
  if (transfer->on_tick) transfer->on_tick();
  // A floor of 0, as for checks, turns off both the average rule and the window rule.
  if (!limits.rate_floor) return 0;
  if (elapsed > limits.rate_grace) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Example with rate_floor 1000: 30000 bytes after 40 s is 750 bytes a second, so the transfer
    // ends.
    if (static_cast<double>(received) / seconds < static_cast<double>(limits.rate_floor)) {
      transfer->given_up =
          "slower than " + std::to_string(limits.rate_floor) + " bytes a second on average";
      return 1;
    }
  }
  // The average alone lets a fast start pay for a long silence after it.
  const auto recent = transfer->recent.update(std::chrono::steady_clock::now(),
                                              static_cast<std::uint64_t>(received));
  // The byte count the whole window needs at the floor rate, for example 1000 × 30 = 30000.
  const std::uint64_t floor_in_window =
      limits.rate_floor * static_cast<std::uint64_t>(limits.stall_window.count());
  if (recent && *recent < floor_in_window) {
    transfer->given_up = "fewer than " + std::to_string(floor_in_window) + " bytes in the last " +
                         std::to_string(limits.stall_window.count()) + " s";
    return 1;
  }
  return 0;
}

// Counting the real bytes catches a server that sends more than it declared or declares no length.
// Returning fewer bytes than offered makes libcurl fail the transfer with a write error, and
// too_large tells that case apart.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->limit) {
    transfer->too_large = true;
    return 0;  // ends the transfer with an error
  }
  transfer->body.append(data, bytes);
  // Empty pieces are not forwarded, so the headers-done hook and the progress batch see only real
  // data.
  if (transfer->on_piece && bytes) transfer->on_piece(bytes);
  return bytes;
}

// The status is not checked here; each caller judges it for itself.
struct Reply {
  long status = 0;
  std::string body;
};

// One HTTPS GET with the safety settings every updater transfer shares.
// `on_piece` hears the bytes received since its last call, at most once a
// kProgressInterval, and the rest once the answer is whole.
Result<Reply> https_get(const std::string& url, const UpdaterSettings& settings,
                        std::string_view what, const char* accept, std::size_t limit,
                        const TransferLimits& limits, std::function<void(CURL*)> on_headers_done,
                        std::function<void(std::size_t)> on_piece) {
  // A URL that fails to parse or is not HTTPS is refused before any connection is made.
  auto parsed = Url::parse(url);
  if (!parsed) return make_error(std::string(what) + ": " + url + " is not a URL");
  if (parsed->scheme != "https")
    return make_error(std::string(what) + ": refusing " + url + ": only HTTPS is allowed");

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error(std::string(what) + ": cannot start a transfer");
  Transfer transfer(limits);
  transfer.limit = limit;
  // Makes on_headers_done run exactly once: at the first body piece, or after perform when the
  // body is empty.
  bool started = false;
  // Gathers the piece sizes so that the page hears at most one progress sum per kProgressInterval.
  ProgressBatch batch(kProgressInterval);
  transfer.on_piece = [&](std::size_t bytes) {
    if (!started && on_headers_done) on_headers_done(curl.get());
    started = true;
    if (!on_piece) return;
    if (auto sum = batch.add(bytes, std::chrono::steady_clock::now())) on_piece(sum);
  };
  transfer.on_tick = [&] {
    if (!on_piece) return;
    if (auto sum = batch.due(std::chrono::steady_clock::now())) on_piece(sum);
  };
  // The header list must outlive curl_easy_perform, which reads it during the transfer.
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));
  // Zero-filled so that an empty buffer after a failure can be detected, with libcurl's generic
  // text used instead.
  char error_text[CURL_ERROR_SIZE] = {};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Redirects are held to HTTPS as well, so a redirect cannot downgrade the transfer.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Checks both the certificate chain and that the certificate names the host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty ca_file leaves libcurl's default certificate store in place.
  if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  // Without this, libcurl never calls on_progress, and the deadline, rate and ending checks never
  // run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Refuses early when the declared length is already too large; on_body covers undeclared or
  // understated lengths.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  // Keeps libcurl from using signals, since these transfers run on worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tovali-mood-tracker-updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

  // Blocks the calling worker thread until the transfer ends or a callback aborts it.
  const CURLcode code = curl_easy_perform(c);
  // Checked first because an abort from on_progress reaches this point as a generic libcurl error.
  if (!transfer.given_up.empty())
    return make_error(std::string(what) + ": " + url + ": " + transfer.given_up);
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return make_error(std::string(what) + ": " + url + " is larger than the limit");
  if (code != CURLE_OK)
    return make_error(std::string(what) + ": " + url + ": " +
                      (error_text[0] ? error_text : curl_easy_strerror(code)));
  Reply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  // Covers a reply with no body bytes, so the download's Started event is still sent.
  if (!started && on_headers_done) on_headers_done(c);
  // Sends the final partial sum, so the Progress sums add up to the whole body.
  if (on_piece)
    if (auto sum = batch.rest()) on_piece(sum);
  reply.body = std::move(transfer.body);
  return reply;
}

// The answer the page gets for an offer. A missing date or missing notes become JSON null, not an
// absent key.
Json update_record(std::uint64_t handle, const SemVer& running, const UpdateOffer& offer) {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  return {{"handle", handle},
          {"current_version", running.to_string()},
          {"version", offer.manifest.version_text},
          {"date", text_or_null(offer.manifest.pub_date)},
          {"notes", text_or_null(offer.manifest.notes)},
          {"raw_json", offer.manifest.raw}};
}

#ifdef TOVALI_AUTOMATION
// A test build under automation may point the updater at a test server and
// shorten its waits; a release build never reads these.
void apply_test_overrides(UpdaterSettings& settings) {
  // An endpoint that does not parse is ignored, and the configured list is kept.
  if (const char* endpoint = std::getenv("TOVALI_TEST_UPDATER_ENDPOINT")) {
    if (auto url = Url::parse(endpoint)) settings.endpoints = {*url};
  }
  if (const char* ca_file = std::getenv("TOVALI_TEST_UPDATER_CA_FILE")) settings.ca_file = ca_file;
  if (const char* pubkey = std::getenv("TOVALI_TEST_UPDATER_PUBKEY")) settings.pubkey = pubkey;
  if (const char* seconds = std::getenv("TOVALI_TEST_UPDATER_SECONDS")) {
    const long value = std::strtol(seconds, nullptr, 10);
    // One value sets the check deadline, the download grace and the stall window together.
    if (value > 0)
      settings.check_deadline = settings.download_grace = settings.download_stall_window =
          std::chrono::seconds(value);
  }
}
#endif

}  // namespace

// Both keys are required, and a single bad endpoint fails the whole entry. The other fields keep
// their defaults.
Result<UpdaterSettings> parse_updater_settings(const Json& entry) {
  if (!entry.is_object()) return make_error("updater settings: expected an object");
  UpdaterSettings settings;

  auto endpoints = entry.find("endpoints");
  if (endpoints == entry.end() || !endpoints->is_array())
    return make_error("updater settings: \"endpoints\" must be a list of URLs");
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string())
      return make_error("updater settings: every endpoint must be a URL text");
    auto url = Url::parse(endpoint.get<std::string>());
    if (!url)
      return make_error("updater settings: endpoint " + endpoint.get<std::string>() +
                        " is not a URL: " + url.error().message);
    settings.endpoints.push_back(std::move(*url));
  }

  auto pubkey = entry.find("pubkey");
  if (pubkey == entry.end() || !pubkey->is_string())
    return make_error("updater settings: \"pubkey\" must be a text");
  settings.pubkey = pubkey->get<std::string>();
  return settings;
}

// libcurl is started here, before any transfer can be spawned. The program folder is where
// /proc/self/exe points. A package-managed install is never updated here, and leftover staging is
// cleaned up only for one that is not.
Result<void> UpdaterService::init(App& app) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return make_error("updater: cannot start libcurl");
  running_version_ = app.context().package.version;
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return make_error("updater: cannot find the program's folder: " + error.message());
  program_folder_ = executable.parent_path();
  executable_name_ = executable.filename().string();
  package_managed_ = is_package_managed(program_folder_);
  if (!package_managed_) remove_abandoned_staging(program_folder_);
  return {};
}

// The next on_progress call of any running transfer sees this flag and aborts.
UpdaterService::~UpdaterService() { ending_ = true; }

bool UpdaterService::handle(App& app, ServiceCall& call) {
  if (call.is(ops::updater::kCheck)) {
    check(app, call);
    return true;
  }
  if (call.is(ops::updater::kDownloadAndInstall)) {
    download_and_install(app, call);
    return true;
  }
  return false;
}

// A check must be refused or resolved on every path. A package-managed program resolves null
// without any network use.
void UpdaterService::check(App&, ServiceCall& call) {
  auto target = json_args::optional_string(call.args, operation_subject(call), "target");
  if (!target) return static_cast<void>(reject_call(call, target.error()));
  if (*target && (target->value().empty() || target->value().size() > kMaxTargetName))
    return static_cast<void>(reject_call(
        call, json_args::invalid(operation_subject(call), "target", "expected a platform name")));
  if (package_managed_) return call.responder->resolve(nullptr);
  // Only one check runs at a time; the spawned task clears the flag once run_check returns.
  if (checking_.exchange(true))
    return static_cast<void>(
        reject_call(call, make_error("update check: a check is already under way")));
  check_thread_.spawn([this, responder = call.responder, target = std::move(*target)] {
    auto record = run_check(target);
    checking_ = false;
    if (record)
      responder->resolve(std::move(*record));
    else
      responder->reject(record.error().message);
  });
}

// Endpoints are tried in order, and only a transfer failure moves on to the next one. A bad
// manifest fails at once. If every endpoint fails, the last error is returned.
Result<Json> UpdaterService::run_check(const std::optional<std::string>& target) {
  if (settings_.endpoints.empty()) return make_error("update check: no endpoint is configured");
  Error last = make_error("update check: no endpoint answered");
  for (const auto& endpoint : settings_.endpoints) {
    TransferLimits limits;
    limits.deadline = settings_.check_deadline;
    limits.ending = &ending_;
    auto reply = https_get(endpoint.to_string(), settings_, "update check", "application/json",
                           kMaxManifestSize, limits, nullptr, nullptr);
    if (!reply) {
      last = reply.error();
      continue;
    }
    auto offer = evaluate_manifest_reply(reply->status, reply->body, running_version_,
                                         update_targets(target));
    if (!offer) return offer.error();
    // A null answer means no newer version is offered.
    if (!offer->has_value()) return Json(nullptr);

    std::lock_guard lock(offers_mutex_);
    // Handles only grow, so an older handle is never reused for a different offer.
    const std::uint64_t handle = next_handle_++;
    auto& kept = offers_.emplace(handle, std::move(**offer)).first->second;
    while (offers_.size() > kKeptOffers) offers_.erase(offers_.begin());
    return update_record(handle, running_version_, kept);
  }
  return last;
}

// Needs a handle from an earlier check and a channel for the progress events. Only one install
// runs at a time, guarded by installing_.
void UpdaterService::download_and_install(App&, ServiceCall& call) {
  const auto subject = operation_subject(call);
  auto handle = json_args::u64(call.args, subject, "handle");
  if (!handle) return static_cast<void>(reject_call(call, handle.error()));
  auto channel_id = json_args::u64(call.args, subject, "channel");
  if (!channel_id) return static_cast<void>(reject_call(call, channel_id.error()));
  if (!call.channel)
    return static_cast<void>(
        reject_call(call, json_args::invalid(subject, "channel", "expected a channel id")));
  if (installing_.exchange(true))
    return static_cast<void>(reject_call(call, make_error("an update is already being installed")));
  install_thread_.spawn(
      [this, responder = call.responder, channel = call.channel, handle = *handle] {
        auto installed = run_install(handle, *channel);
        installing_ = false;
        if (installed)
          responder->resolve(nullptr);
        else
          responder->reject(installed.error().message);
      });
}

// The offer is copied under the lock, so trimming by a concurrent check cannot remove it
// mid-install. An unknown or trimmed handle fails.
Result<void> UpdaterService::run_install(std::uint64_t handle, Channel& channel) {
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(offers_mutex_);
    auto found = offers_.find(handle);
    if (found != offers_.end()) offer = found->second;
  }
  if (!offer) return make_error("update: no update with handle " + std::to_string(handle));

  TransferLimits limits;
  limits.rate_grace = settings_.download_grace;
  limits.rate_floor = settings_.download_rate_floor;
  limits.stall_window = settings_.download_stall_window;
  limits.ending = &ending_;
  auto reply = https_get(
      offer->release.url, settings_, "update download", "application/octet-stream", kMaxPackageSize,
      limits,
      [&](CURL* curl) {
        // contentLength is reported only when the server declared a length; with no declared
        // length the Started event carries an empty object.
        curl_off_t length = -1;
        Json data = Json::object();
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
          data["contentLength"] = length;
        channel.send({{"event", "Started"}, {"data", std::move(data)}});
      },
      [&](std::size_t bytes) {
        channel.send({{"event", "Progress"}, {"data", {{"chunkLength", bytes}}}});
      });
  if (!reply) return reply.error();
  // A transfer that succeeded can still carry an error status, such as 404, which is refused here.
  if (reply->status < 200 || reply->status > 299)
    return make_error("update download: the server answered HTTP " + std::to_string(reply->status));

  // Nothing of the package reaches the disk before these checks pass.
  auto comment = minisign::verify_package(settings_.pubkey, offer->release.signature, reply->body);
  if (!comment) return comment.error();
  // Checks the signed trusted comment against the executable name, the manifest and the running
  // version.
  if (auto named =
          check_signed_release(*comment, executable_name_, offer->manifest, running_version_);
      !named)
    return named;
  if (auto installed = install_program_folder(reply->body, program_folder_, executable_name_);
      !installed)
    return installed;
  // Only now: a restart from here on starts the new program.
  channel.send({{"event", "Finished"}});
  return {};
}

// Fails when the configuration has no "updater" entry or when the entry does not parse. In a test
// build under automation, the test overrides apply on top of the parsed settings.
Result<void> register_updater(App& app) {
  const auto& services = app.context().configuration.services;
  auto entry = services.find("updater");
  if (entry == services.end())
    return make_error("updater settings: the context has no \"updater\" entry");
  auto settings = parse_updater_settings(entry->second);
  if (!settings) return settings.error();
#ifdef TOVALI_AUTOMATION
  if (app.under_automation()) apply_test_overrides(*settings);
#endif
  return app.add_service(std::make_unique<UpdaterService>(std::move(*settings)),
                         std::type_index(typeid(UpdaterService)));
}

}  // namespace host
