#pragma once
// Where the program's files are: the settings directory (the per-user data
// folder joined with the application identifier), the folder of the
// executable, and the home folder. Reads the environment on every call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"

namespace host {

// The two variables the settings directory depends on; absent when unset.
struct DataHomeEnvironment {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;

  static DataHomeEnvironment current();
};

// $XDG_DATA_HOME, or $HOME/.local/share when XDG_DATA_HOME is unset, empty
// or relative (the XDG rules say to ignore a relative value), joined with
// `identifier`. Fails when the home folder is needed and HOME is unset,
// empty or relative.
Result<std::filesystem::path> settings_dir_for(const DataHomeEnvironment& environment,
                                               std::string_view identifier);

class HostPaths : public Paths {
 public:
  explicit HostPaths(std::string identifier) : identifier_(std::move(identifier)) {}

  Result<std::filesystem::path> settings_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  Result<std::filesystem::path> resolve_resource(std::string_view relative) const override;
  Result<std::filesystem::path> home_dir() const override;

 private:
  std::string identifier_;
};

}  // namespace host
