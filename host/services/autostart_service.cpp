/*
 * Writes and removes the XDG autostart entry that starts the program at login. init must run
 * before enable, since it records the name, identifier and executable that enable writes. The
 * entry's text is built from key file values: Exec is quoted argument by argument and then escaped
 * as a whole. The entry's path joins the folder chosen from the environment with the identifier.
 */
#include "host/services/autostart_service.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/gerror_out.h"
#include "host/gobject_ptr.h"

namespace host {
namespace {

// The characters that make the Desktop Entry rules ask for a quoted argument.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted;
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(kReservedInExec) != std::string_view::npos;
  if (needs_quotes) quoted += '"';
  for (const char c : argument) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  if (needs_quotes) quoted += '"';
  return quoted;
}

// A key file string value: backslashes and control characters escaped, so
// the value stays on one line and reads back byte for byte.
std::string escape_key_file_value(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  // A leading blank would be dropped by the reader.
  if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

Error file_error(std::string_view what, const std::filesystem::path& path, const GError* error) {
  return make_error("autostart: " + std::string(what) + " " + path.string() + ": " +
                    (error ? error->message : "unknown error"));
}

}  // namespace

// The quoting's backslashes are escaped again as key file text: the argument a\b is quoted as
// "a\\b" and then written as "a\\\\b".
std::string desktop_exec_value(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& argument : argv) {
    if (!line.empty()) line += ' ';
    line += quote_exec_argument(argument);
  }
  return escape_key_file_value(line);
}

std::string autostart_entry_text(const AutostartEntry& entry) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escape_key_file_value(entry.name) +
         "\n"
         "TryExec=" +
         escape_key_file_value(entry.argv.empty() ? std::string() : entry.argv.front()) +
         "\n"
         "Exec=" +
         desktop_exec_value(entry.argv) +
         "\n"
         "Icon=" +
         escape_key_file_value(entry.icon) +
         "\n"
         "Terminal=false\n";
}

// An unset or relative XDG_CONFIG_HOME is skipped rather than resolved against the working
// directory.
Result<std::filesystem::path> autostart_folder() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home && std::filesystem::path(config_home).is_absolute())
    return std::filesystem::path(config_home) / "autostart";
  const char* home = std::getenv("HOME");
  if (home && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".config" / "autostart";
  return make_error("autostart: neither XDG_CONFIG_HOME nor HOME names a folder");
}

AutostartService::AutostartService(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

Result<void> AutostartService::init(App& app) {
  product_name_ = app.context().configuration.product_name;
  identifier_ = app.context().configuration.identifier;
  std::error_code error;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without it enable fails; the program still runs.
  if (error) executable_.clear();
  return {};
}

bool AutostartService::handle(App& /*app*/, ServiceCall& /*call*/) { return false; }

Result<std::filesystem::path> AutostartService::entry_path() const {
  auto folder = autostart_folder();
  if (!folder) return folder.error();
  // With the identifier `demo`, the path is <folder>/demo.desktop.
  return folder.value() / (identifier_ + ".desktop");
}

Result<void> AutostartService::enable() {
  if (executable_.empty()) return make_error("autostart: the program's executable is unknown");
  auto path = entry_path();
  if (!path) return path.error();

  const std::filesystem::path folder = path.value().parent_path();
  // Creates any missing parents with owner-only access; errno is read right after the call, before
  // anything else can overwrite it.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return make_error("autostart: cannot create " + folder.string() + ": " + std::strerror(errno));

  // The icon is given by the identifier as a name, not a path; the stored arguments follow the
  // executable.
  AutostartEntry entry{product_name_, {executable_.string()}, identifier_};
  entry.argv.insert(entry.argv.end(), arguments_.begin(), arguments_.end());
  const std::string text = autostart_entry_text(entry);
  // A temporary file in the same folder, flushed and renamed over the entry:
  // a session that starts meanwhile sees the old entry or the new one.
  GErrorPtr error;
  if (!g_file_set_contents_full(path.value().c_str(), text.data(), static_cast<gssize>(text.size()),
                                static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                   G_FILE_SET_CONTENTS_DURABLE),
                                0644, out(error)))
    return file_error("cannot write", path.value(), error.get());
  return {};
}

Result<void> AutostartService::disable() {
  auto path = entry_path();
  if (!path) return path.error();
  std::error_code error;
  // Removing a file that does not exist sets no error code, so a missing entry counts as success.
  std::filesystem::remove(path.value(), error);
  if (error)
    return make_error("autostart: cannot remove " + path.value().string() + ": " + error.message());
  return {};
}

}  // namespace host
