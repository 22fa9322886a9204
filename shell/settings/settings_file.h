#pragma once
// The one reader and the one writer of the program's settings files. A
// record declares its members once (name and kind, in the record's order);
// reading a file yields the members' values in that order or a failure, and
// writing replaces the whole file with the record's compact JSON form.
//
// What the reader takes: the whole file as UTF-8 (no NUL byte) holding exactly one JSON
// value, with only space, tab, line feed and carriage return around it.
// The value is either an object that holds every member of the record exactly
// once (any other well-formed member is skipped) or an array of exactly the
// record's members in order. Integers are written without fraction or
// exponent. Anything else fails the whole read; callers then fall back to the
// record's defaults without telling anyone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/core/files/atomic_file.h"
#include "host/core/result.h"

namespace host {
class Paths;
}

namespace shell {

// Settings files hold tens of bytes; anything longer is not one of ours.
inline constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

enum class FieldKind {
  Int32,    // a JSON integer from -2147483648 to 2147483647
  Boolean,  // true or false
  Text,     // a JSON string
};

struct SettingsField {
  std::string_view name;
  FieldKind kind;
};

using FieldValue = std::variant<std::int32_t, bool, std::string>;
// One value per member, in the record's order; each holds its member's kind.
using FieldValues = std::vector<FieldValue>;

// Parses a settings file's text against the record. The error names what was
// wrong; it is never shown to the user.
host::Result<FieldValues> parse_settings_record(std::string_view text,
                                                std::span<const SettingsField> record);

// The record's compact JSON object, members in the record's order, e.g.
// {"x":10,"y":-5}. `values` must match the record member for member.
std::string serialize_settings_record(std::span<const SettingsField> record,
                                      const FieldValues& values);

// Reads the whole file and parses it. Only a regular file of at most
// kMaxSettingsFileSize bytes is read (a link to one is followed); a missing
// file, a directory, a device, a named pipe or a longer file fails at once,
// without waiting and without reading it.
host::Result<FieldValues> read_settings_record(const std::filesystem::path& file,
                                               std::span<const SettingsField> record);

// The settings directory joined with `name`; nothing when the settings
// directory cannot be named (then the file is neither read nor written).
std::optional<std::filesystem::path> settings_file_path(host::Paths& paths, std::string_view name);

// The record from the named file in the settings directory; nothing when
// there is no settings directory or the read fails, so the caller uses the
// record's defaults.
std::optional<FieldValues> load_settings_record(host::Paths& paths, std::string_view name,
                                                std::span<const SettingsField> record);

// Replaces the named file in the settings directory with the record's
// compact JSON; without a settings directory nothing happens, and every error
// is dropped.
void save_settings_record(host::Paths& paths, std::string_view name,
                          std::span<const SettingsField> record, const FieldValues& values);

using host::ReplaceFile;

// Creates the file's folder with its parents (a failure there is ignored),
// then replaces the file atomically (host/core/files/atomic_file.h): the bytes go to
// a temporary file in the same folder, are flushed to the disk, and the
// temporary file is renamed over the old one, so a reader sees either the old
// file or the new one, never a half-written one.
//
// A file that is a symbolic link is written through it: the links are
// followed once, the folder of their final target is pinned, and the
// temporary file goes there and is renamed onto the target, so the link
// stays. Only a regular file is replaced: a link or path that leads to a
// directory, a device or a pipe fails the write and nothing is touched, and
// so does a file the user made read-only. The new file keeps the old one's
// permission bits; a new file gets 0644 less the umask. A failed write leaves
// no temporary file, and temporary files of this writer that a crash left
// beside the file (or beside the link) are removed first. The error names
// what failed; callers drop it.
host::Result<void> write_settings_file(const std::filesystem::path& file, std::string_view bytes);
// The same with the final rename replaced (tests interrupt the write there).
host::Result<void> write_settings_file(const std::filesystem::path& file, std::string_view bytes,
                                       const ReplaceFile& replace);

}  // namespace shell
