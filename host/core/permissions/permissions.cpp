/*
 * Decides whether a page may make a request, using one permission set held behind a mutex.
 * check_service_call and check_command look an operation name up in the set's denials, then in its
 * grants. They keep only grants whose locality fits the page and whose webview or window label
 * patterns match. check_file_path takes the grants a service call admitted and judges a concrete
 * path against their file path scopes plus the set's global fs scope. Path scopes are parsed into
 * PathScope values on first use and cached in the state, so later checks reuse them.
 */
#include "host/core/permissions/permissions.h"

#include <mutex>
#include <utility>

#include "host/core/files/resolved_path.h"
#include "host/core/json_args.h"
#include "host/core/permissions/operation_names.h"
#include "host/core/permissions/url.h"

namespace host {

namespace {

// The same error is returned whether an operation is denied, never granted, or granted only to
// other pages, so callers cannot tell these cases apart.
Error refusal(std::string_view operation) {
  return make_error("operation " + json_args::shown_name(operation) +
                    " is not allowed by the permission set");
}

Error forbidden_path(std::string_view path) {
  return make_error("forbidden path: " + json_args::shown_name(path));
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const auto& pattern : patterns)
    if (pattern.matches(label)) return true;
  return false;
}

// Drops the root, so "/home/u/a.txt" gives ["home", "u", "a.txt"], and the root alone gives an
// empty list.
std::vector<std::string> segments_of(const std::filesystem::path& normal) {
  std::vector<std::string> segments;
  for (const auto& part : normal.relative_path()) {
    // lexically_normal leaves an empty last element for a trailing slash.
    if (!part.empty()) segments.push_back(part.string());
  }
  return segments;
}

// A path pattern of the file service's scope: "/"-separated segments, each a
// label glob or "**" (any depth, none included), optionally starting with the
// variable "$HOME". A pattern that cannot be understood (another variable, a
// relative pattern, a bad glob) matches nothing.
class PathPattern {
 public:
  explicit PathPattern(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = text.find('/', start);
      parts.push_back(text.substr(
          start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    std::size_t first = 0;
    if (parts[0] == "$HOME") {
      from_home_ = true;
      first = 1;
    } else if (parts[0].empty() && parts.size() > 1) {
      first = 1;  // an absolute pattern
    } else {
      return;
    }
    for (std::size_t i = first; i < parts.size(); ++i) {
      // Empty pieces from doubled or trailing slashes are skipped, so "/a//b/" reads as "/a/b".
      // "/" becomes a usable pattern with no segments, which matches only the root.
      if (parts[i].empty()) continue;
      if (parts[i] == "**") {
        segments_.push_back(Segment{true, std::nullopt});
        continue;
      }
      // Only the first piece may be a variable. A "$" piece anywhere later makes the whole pattern
      // unusable.
      if (parts[i][0] == '$') return;
      auto glob = GlobPattern::compile(parts[i]);
      if (!glob) return;
      segments_.push_back(Segment{false, std::move(glob.value())});
    }
    usable_ = true;
  }

  bool usable() const { return usable_; }

  // Home is compared segment by segment as plain text, not as globs. A home-relative pattern fails
  // when home has no segments. With home ["home","u"] and path ["home","u","docs","a"], matching
  // of the pattern's own segments starts at index 2.
  bool matches(const std::vector<std::string>& path, const std::vector<std::string>& home) const {
    if (!usable_) return false;
    std::size_t start = 0;
    if (from_home_) {
      if (home.empty() || path.size() < home.size()) return false;
      for (std::size_t i = 0; i < home.size(); ++i)
        if (path[i] != home[i]) return false;
      start = home.size();
    }
    return match_from(0, path, start);
  }

 private:
  struct Segment {
    bool any_depth;
    std::optional<GlobPattern> glob;
  };

  bool match_from(std::size_t p, const std::vector<std::string>& path, std::size_t s) const {
    if (p == segments_.size()) return s == path.size();
    if (segments_[p].any_depth) {
      for (std::size_t k = s; k <= path.size(); ++k)
        if (match_from(p + 1, path, k)) return true;
      return false;
    }
    return s < path.size() && segments_[p].glob->matches(path[s]) && match_from(p + 1, path, s + 1);
  }

  bool usable_ = false;
  bool from_home_ = false;
  std::vector<Segment> segments_;
};

// The file service's parsed form of one OperationScope.
struct PathScope {
  std::vector<PathPattern> allow;
  std::vector<PathPattern> deny;
  bool deny_everything = false;

  // An allow entry without readable path text is dropped, and an unusable one is kept but matches
  // nothing, so neither can widen access.
  explicit PathScope(const OperationScope& scope) {
    for (const auto& entry : scope.allow)
      if (const auto* text = path_text(entry)) allow.emplace_back(*text);
    for (const auto& entry : scope.deny) {
      const auto* text = path_text(entry);
      // A deny rule that cannot be read must not widen what is allowed.
      if (!text || !PathPattern(*text).usable()) {
        deny_everything = true;
        continue;
      }
      deny.emplace_back(*text);
    }
  }

  // Returns a pointer into the entry's own string, valid only while the entry lives. The
  // constructor uses it at once.
  static const std::string* path_text(const ScopeEntry& entry) {
    if (!entry.is_object()) return nullptr;
    const auto found = entry.find("path");
    if (found == entry.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
  }
};

}  // namespace

// A URL that fails to parse counts as remote.
bool is_local_page(std::string_view page_url) {
  const auto url = Url::parse(page_url);
  return url.ok() && url->origin() == kAppOrigin;
}

// A local locality admits only local pages. Any other admits only non-local pages whose URL
// matches its remote pattern, so a local page never uses a remote grant.
bool Locality::fits(bool page_is_local, std::string_view page_url) const {
  if (is_local()) return page_is_local;
  return !page_is_local && remote_url_->matches(page_url);
}

struct PermissionHolder::State {
  mutable std::mutex mutex;
  // Guarded by mutex, like everything below.
  std::vector<PermissionCatalogue> catalogues;
  PagePermissionSet set;
  // The parsed-scope stores: one per scope number, filled on first use, and
  // one for the global scopes.
  mutable std::map<std::uint64_t, std::optional<PathScope>> parsed_scopes;
  mutable std::map<std::string, PathScope, std::less<>> parsed_global_scopes;

  // The admitting grants, or the refusal. Call with mutex held.
  Result<std::vector<ServiceGrant>> admitting(std::string_view operation,
                                              std::string_view window_label,
                                              std::string_view webview_label, bool page_is_local,
                                              std::string_view page_url) const {
    // A grant is admitted when its locality fits and either label list matches. Copies of all such
    // grants are returned in stored order.
    const auto granted = set.grants.find(operation);
    if (granted == set.grants.end()) return refusal(operation);
    std::vector<ServiceGrant> admitted;
    for (const auto& grant : granted->second) {
      if (!grant.locality.fits(page_is_local, page_url)) continue;
      if (any_matches(grant.webview_patterns, webview_label) ||
          any_matches(grant.window_patterns, window_label))
        admitted.push_back(grant);
    }
    if (admitted.empty()) return refusal(operation);
    return admitted;
  }

  // Callers must first check that operation_scopes holds the number, because at() throws
  // otherwise. The parse happens once, and the result stays cached.
  const PathScope& scope(std::uint64_t number) const {
    auto& slot = parsed_scopes[number];
    if (!slot) slot.emplace(set.operation_scopes.at(number));
    return *slot;
  }
};

PermissionHolder::PermissionHolder() : PermissionHolder({}, PagePermissionSet{}) {}

PermissionHolder::PermissionHolder(std::vector<PermissionCatalogue> catalogues,
                                   PagePermissionSet set)
    : state_(std::make_unique<State>()) {
  state_->catalogues = std::move(catalogues);
  state_->set = std::move(set);
  // Pre-creates one empty slot per scope number, so scope() later fills slots rather than adding
  // keys.
  for (const auto& [number, scope] : state_->set.operation_scopes)
    state_->parsed_scopes.emplace(number, std::nullopt);
}

PermissionHolder::~PermissionHolder() = default;
PermissionHolder::PermissionHolder(PermissionHolder&&) noexcept = default;
PermissionHolder& PermissionHolder::operator=(PermissionHolder&&) noexcept = default;

Result<std::vector<ServiceGrant>> PermissionHolder::check_service_call(
    std::string_view operation, std::string_view window_label, std::string_view webview_label,
    std::string_view page_url) const {
  // The updater's download progress reaches the page through this fetch; it
  // carries only data the page was already granted to start.
  if (operation == ops::kChannelFetch) return std::vector<ServiceGrant>{};
  // Worked out before taking the lock because it reads no shared state.
  const bool page_is_local = is_local_page(page_url);
  std::lock_guard lock(state_->mutex);
  // A denial wins over any grant for the same name.
  if (state_->set.denials.contains(operation)) return refusal(operation);
  return state_->admitting(operation, window_label, webview_label, page_is_local, page_url);
}

Result<void> PermissionHolder::check_command(std::string_view command,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             std::string_view page_url) const {
  const bool page_is_local = is_local_page(page_url);
  std::lock_guard lock(state_->mutex);
  if (state_->set.denials.contains(command)) return refusal(command);
  // Local pages run commands without grants unless the set requires grants for them. Remote pages
  // always need an admitting grant.
  if (page_is_local && !state_->set.own_commands_need_grants) return {};
  auto admitted = state_->admitting(command, window_label, webview_label, page_is_local, page_url);
  // Only success matters here, so the admitted grants are dropped.
  if (!admitted) return admitted.error();
  return {};
}

Result<std::filesystem::path> PermissionHolder::check_file_path(
    std::span<const ServiceGrant> grants, std::string_view path,
    const std::filesystem::path& home) const {
  // A NUL would end the path early for the system calls that follow.
  if (path.empty() || path.find('\0') != std::string_view::npos) return forbidden_path(path);
  const std::filesystem::path target(path);
  if (!target.is_absolute() || !home.is_absolute()) return forbidden_path(path);
  // Judged as the place it leads to, so neither "$HOME/../x" nor a link
  // inside home that points out of it passes.
  auto resolved = resolve_links(target);
  auto resolved_home = resolve_links(home);
  if (!resolved || !resolved_home) return forbidden_path(path);
  const auto target_segments = segments_of(*resolved);
  const auto home_segments = segments_of(*resolved_home);

  std::lock_guard lock(state_->mutex);
  std::vector<const PathScope*> scopes;
  for (const auto& grant : grants) {
    // A grant without a scope number, or with one the set does not hold, adds no scope.
    if (grant.scope_number && state_->set.operation_scopes.contains(*grant.scope_number))
      scopes.push_back(&state_->scope(*grant.scope_number));
  }
  // The global fs scope is parsed once, cached by service name, and judged alongside the grants'
  // scopes.
  if (const auto global = state_->set.global_scopes.find(service_names::kFs);
      global != state_->set.global_scopes.end()) {
    auto parsed = state_->parsed_global_scopes.find(service_names::kFs);
    if (parsed == state_->parsed_global_scopes.end())
      parsed = state_->parsed_global_scopes
                   .emplace(std::string(service_names::kFs), PathScope(global->second))
                   .first;
    scopes.push_back(&parsed->second);
  }

  bool allowed = false;
  for (const auto* scope : scopes) {
    if (scope->deny_everything) return forbidden_path(path);
    for (const auto& pattern : scope->deny)
      if (pattern.matches(target_segments, home_segments)) return forbidden_path(path);
    for (const auto& pattern : scope->allow)
      if (pattern.matches(target_segments, home_segments)) allowed = true;
  }
  if (!allowed) return forbidden_path(path);
  // Returns the link-resolved path, so callers act on the place the check judged.
  return std::move(resolved).value();
}

// Returns a copy taken under the lock, so later changes cannot race with the caller.
PagePermissionSet PermissionHolder::permission_set() const {
  std::lock_guard lock(state_->mutex);
  return state_->set;
}

// Also returns a copy taken under the lock.
std::vector<PermissionCatalogue> PermissionHolder::catalogues() const {
  std::lock_guard lock(state_->mutex);
  return state_->catalogues;
}

}  // namespace host
