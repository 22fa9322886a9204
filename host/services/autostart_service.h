#pragma once
// Starting the program at the user's login: an XDG autostart entry
// "<identifier>.desktop" in $XDG_CONFIG_HOME/autostart/ (by default
// ~/.config/autostart/) that runs the program's own executable.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"

namespace host {

// What an autostart entry says.
struct AutostartEntry {
  std::string name;               // Name=
  std::vector<std::string> argv;  // Exec=: the absolute executable, then its arguments
  std::string icon;               // Icon=
};

// The entry's text. Type=Application, Name, TryExec, Exec, Icon,
// Terminal=false. TryExec names the executable as a plain path (a key file
// string, not Exec's quoting or field codes), so a desktop skips the entry
// once the program is gone, after its package is removed or its folder
// deleted.
std::string autostart_entry_text(const AutostartEntry& entry);

// An Exec= value: each argument quoted where the Desktop Entry rules need it
// (with ", `, $ and \ backslash-escaped inside the quotes), every "%" doubled
// so no field code is read into it, then the whole written with the string
// escapes of a key file value (\\, \n, \t, \r).
std::string desktop_exec_value(const std::vector<std::string>& argv);

// The autostart folder: $XDG_CONFIG_HOME/autostart when that is an absolute
// path, else $HOME/.config/autostart; an error when neither can be named.
Result<std::filesystem::path> autostart_folder();

class AutostartService : public Service {
 public:
  // `arguments` follow the executable in the entry's command line.
  explicit AutostartService(std::vector<std::string> arguments = {});

  std::string_view name() const override { return "autostart"; }
  // Learns the program's name, identifier and executable.
  Result<void> init(App& app) override;
  // The program switches the login item itself: no operation for pages.
  bool handle(App& app, ServiceCall& call) override;

  // Main thread. Writes the entry, replacing an older one atomically.
  Result<void> enable();
  // Main thread. Removes the entry; succeeds when there is none.
  Result<void> disable();

  // The entry's full path; an error when the autostart folder has no name.
  Result<std::filesystem::path> entry_path() const;

 private:
  std::vector<std::string> arguments_;
  std::string product_name_;
  std::string identifier_;
  std::filesystem::path executable_;
};

}  // namespace host
