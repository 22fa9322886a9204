/*
 * Resolves the program's directories from the environment and /proc. settings_dir_for picks an
 * absolute XDG_DATA_HOME or falls back to HOME/.local/share. HostPaths feeds it the live
 * environment, and resource lookups join a checked relative path to the executable's folder.
 * Nothing is cached, so each call rereads the variables and the symlink.
 */
#include "host/application/paths.h"

#include <cstdlib>
#include <system_error>

namespace host {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable stays nullopt, distinct from a set but empty one, which callers check for
  // separately.
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> home_from(const std::optional<std::string>& home) {
  if (!home || home->empty()) return make_error("no home folder: HOME is not set");
  std::filesystem::path path(*home);
  if (path.is_relative())
    return make_error("no home folder: HOME is not an absolute path: " + *home);
  return path;
}

}  // namespace

DataHomeEnvironment DataHomeEnvironment::current() {
  return {variable("XDG_DATA_HOME"), variable("HOME")};
}

Result<std::filesystem::path> settings_dir_for(const DataHomeEnvironment& environment,
                                               std::string_view identifier) {
  if (environment.xdg_data_home && !environment.xdg_data_home->empty()) {
    std::filesystem::path data_home(*environment.xdg_data_home);
    // A relative XDG_DATA_HOME falls through to HOME instead of failing. For example,
    // XDG_DATA_HOME=data with HOME=/home/u and identifier app gives /home/u/.local/share/app.
    if (data_home.is_absolute()) return data_home / identifier;
  }
  auto home = home_from(environment.home);
  if (!home) return make_error("cannot name the settings directory: " + home.error().message);
  return *home / ".local" / "share" / identifier;
}

Result<std::filesystem::path> HostPaths::settings_dir() const {
  return settings_dir_for(DataHomeEnvironment::current(), identifier_);
}

Result<std::filesystem::path> HostPaths::resource_dir() const {
  std::error_code error;
  // /proc/self/exe links to the running executable, so its parent is the executable's folder.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return make_error("cannot find the program's folder: /proc/self/exe: " + error.message());
  return executable.parent_path();
}

Result<std::filesystem::path> HostPaths::resolve_resource(std::string_view relative) const {
  std::filesystem::path path(relative);
  if (relative.empty() || path.is_absolute())
    return make_error("resource path must be relative: " + std::string(relative));
  auto normal = path.lexically_normal();
  // Normalising first folds inner ".." steps, so "a/../b" passes as "b", while "../x" and
  // "a/../../x" (normalised to "../x") are refused.
  if (!normal.empty() && *normal.begin() == "..")
    return make_error("resource path leaves the resource folder: " + std::string(relative));
  auto folder = resource_dir();
  if (!folder) return folder.error();
  return *folder / normal;
}

Result<std::filesystem::path> HostPaths::home_dir() const { return home_from(variable("HOME")); }

}  // namespace host
