#pragma once
// The pages' permission set and the holder that checks every page call
// against it.
//
// Operations are named "<service>.<operation>" (host/core/permissions/operation_names.h).
// A call is admitted by a grant of its operation whose locality fits the
// page and one of whose label patterns matches the calling window's (or web
// view's) label. The program's own commands need no grant from local pages
// unless the set says so.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/permissions/glob_pattern.h"
#include "host/core/result.h"

namespace host {

// The origin under which the host serves the program's own pages
// (app://localhost/index.html). Only pages of exactly this origin are local.
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True when `page_url` parses as a URL whose origin is exactly kAppOrigin.
bool is_local_page(std::string_view page_url);

// Where a grant's page must come from: the program's own pages, or remote
// content whose whole address matches a glob pattern.
class Locality {
 public:
  static Locality local() { return Locality(); }
  static Locality remote(GlobPattern url_pattern) {
    Locality locality;
    locality.remote_url_ = std::move(url_pattern);
    return locality;
  }

  bool is_local() const { return !remote_url_.has_value(); }
  // The URL pattern of a remote grant; null for a local one.
  const GlobPattern* remote_url_pattern() const { return remote_url_ ? &*remote_url_ : nullptr; }

  // Local fits only a local page; remote fits only a remote page whose
  // address matches the pattern.
  bool fits(bool page_is_local, std::string_view page_url) const;

 private:
  Locality() = default;
  std::optional<GlobPattern> remote_url_;
};

struct ServiceGrant {
  std::optional<std::uint64_t> scope_number;  // key into operation_scopes
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  Locality locality = Locality::local();
};

// Interpreted by the service that owns the scope; the file service reads
// the key "path" as a path pattern.
using ScopeEntry = nlohmann::json;

struct OperationScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

using GrantMap = std::map<std::string, std::vector<ServiceGrant>, std::less<>>;

struct PagePermissionSet {
  GrantMap grants;   // operation -> non-empty grant list
  GrantMap denials;  // operations refused outright
  std::map<std::uint64_t, OperationScope> operation_scopes;
  std::map<std::string, OperationScope, std::less<>> global_scopes;  // service -> scope
  bool own_commands_need_grants = false;
};

// One host service's own description of its page operations.
struct OperationDescription {
  std::string_view name;  // "<service>.<operation>"
  std::string_view description;
};

struct PermissionCatalogue {
  std::string_view name;  // the service's name, or "core" for the gathering one
  std::vector<OperationDescription> operations;
  // What a page gets when it is granted the service's defaults.
  std::vector<std::string_view> default_set;
};

// Keeps the catalogues and the set for the life of the process and checks
// each page call. Every member is guarded by the one mutex inside the held
// state; the check releases it before returning, so no service runs under
// it. Movable (the state lives in one heap block); a moved-from holder must
// not be used.
class PermissionHolder {
 public:
  // An empty set: every service call is refused, own commands from local
  // pages run.
  PermissionHolder();
  PermissionHolder(std::vector<PermissionCatalogue> catalogues, PagePermissionSet set);
  ~PermissionHolder();
  PermissionHolder(PermissionHolder&&) noexcept;
  PermissionHolder& operator=(PermissionHolder&&) noexcept;

  // `operation` is "<service>.<operation>" exactly as the page sent it. The
  // result is the list of grants that admit the call (empty for the exempt
  // channel-data fetch), or the refusal
  // "operation <operation> is not allowed by the permission set".
  Result<std::vector<ServiceGrant>> check_service_call(std::string_view operation,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       std::string_view page_url) const;

  // An own command. Passes for local pages when own commands need no grants
  // (whether the command exists is the dispatcher's business); a remote page
  // needs a grant, and none names an own command.
  Result<void> check_command(std::string_view command, std::string_view window_label,
                             std::string_view webview_label, std::string_view page_url) const;

  // The file service's scope rule for a granted call: `path` must be
  // absolute and free of NUL bytes, and where it really leads (every
  // existing component resolved, host/core/files/resolved_path.h) must match an
  // allowed path pattern of the grants' scopes or the file service's global
  // scope, "$HOME" standing for where `home` leads, and no denied one.
  // Patterns compare whole components. The result is the resolved path, the
  // place a write must go; a refusal is "forbidden path: <path>".
  Result<std::filesystem::path> check_file_path(std::span<const ServiceGrant> grants,
                                                std::string_view path,
                                                const std::filesystem::path& home) const;

  // Copies taken under the lock (the set is never written after start-up).
  PagePermissionSet permission_set() const;
  std::vector<PermissionCatalogue> catalogues() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
