#include "shell/settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "host/app.h"
#include "host/core/files/atomic_file.h"
#include "shell/settings/whole_file.h"
#include "shell/utf8.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Deeper nesting inside a skipped member fails the read: no settings file of
// ours nests, and the bound keeps a hostile file from costing much.
constexpr int kMaxDepth = 128;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A JSON scalar as the parser reports it; monostate is null.
using Scalar = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string>;

// Receives the parser's events for one settings file and keeps what the
// record needs: the value of each of its members at the top level, checked
// against the member's kind. Every other value, however deep, is skipped.
// The parser itself holds the JSON grammar (strings, escapes, numbers,
// whitespace, nothing after the value); the rules here are the record's.
class RecordReader {
 public:
  explicit RecordReader(std::span<const SettingsField> fields)
      : fields_(fields), found_(fields.size()) {}

  host::Result<FieldValues> result() && {
    if (!error_.empty()) return host::make_error(error_);
    if (!complete_) return host::make_error("the record is incomplete");
    FieldValues values;
    for (auto& value : found_) values.push_back(std::move(*value));
    return values;
  }

  // The parser's events.
  bool null() { return scalar(std::monostate{}); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(std::int64_t value) { return scalar(value); }
  bool number_unsigned(std::uint64_t value) { return scalar(value); }
  bool number_float(double value, const std::string&) { return scalar(value); }
  bool string(std::string& value) { return scalar(std::move(value)); }
  bool binary(nlohmann::json::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return start_container(Shape::Object); }
  bool start_array(std::size_t) { return start_container(Shape::Array); }
  bool end_object() { return end_container(); }
  bool end_array() { return end_container(); }
  bool key(std::string& name) {
    if (depth_ != 1) return true;
    member_ = kSkip;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name != name) continue;
      if (found_[i]) return fail("member \"" + name + "\" appears twice");
      member_ = i;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return fail("malformed JSON at byte " + std::to_string(position));
  }

 private:
  enum class Shape { None, Object, Array };
  static constexpr std::size_t kSkip = std::numeric_limits<std::size_t>::max();

  bool fail(std::string what) {
    if (error_.empty()) error_ = std::move(what);
    return false;
  }

  // Which member the top-level value that now begins fills, or kSkip.
  std::optional<std::size_t> slot() {
    if (shape_ == Shape::Object) return member_;
    if (elements_ == fields_.size()) {
      fail("the array has more elements than the record has members");
      return std::nullopt;
    }
    return elements_++;
  }

  bool scalar(Scalar value) {
    if (depth_ == 0) return fail("expected an object or an array");
    if (depth_ > 1) return true;
    const auto index = slot();
    if (!index) return false;
    if (*index == kSkip) return true;
    auto converted = field_value(fields_[*index], std::move(value));
    if (!converted) return false;
    found_[*index] = std::move(*converted);
    return true;
  }

  bool start_container(Shape shape) {
    if (depth_ == 0) {
      shape_ = shape;
    } else if (depth_ == 1) {
      const auto index = slot();
      if (!index) return false;
      if (*index != kSkip) return fail(kind_error(fields_[*index]));
    }
    if (++depth_ > kMaxDepth) return fail("nested too deeply");
    return true;
  }

  bool end_container() {
    if (--depth_ > 0) return true;
    if (shape_ == Shape::Array && elements_ != fields_.size())
      return fail("the array has fewer elements than the record has members");
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (!found_[i]) return fail("member \"" + std::string(fields_[i].name) + "\" is missing");
    complete_ = true;
    return true;
  }

  std::optional<FieldValue> field_value(const SettingsField& field, Scalar value) {
    switch (field.kind) {
      case FieldKind::Int32:
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
          if (*number >= INT32_MIN && *number <= INT32_MAX)
            return FieldValue(static_cast<std::int32_t>(*number));
        } else if (const auto* number = std::get_if<std::uint64_t>(&value)) {
          if (*number <= static_cast<std::uint64_t>(INT32_MAX))
            return FieldValue(static_cast<std::int32_t>(*number));
        }
        break;
      case FieldKind::Boolean:
        if (const auto* flag = std::get_if<bool>(&value)) return FieldValue(*flag);
        break;
      case FieldKind::Text:
        if (auto* text = std::get_if<std::string>(&value)) return FieldValue(std::move(*text));
        break;
    }
    fail(kind_error(field));
    return std::nullopt;
  }

  static std::string kind_error(const SettingsField& field) {
    const char* kind = field.kind == FieldKind::Int32     ? "an integer within 32 bits"
                       : field.kind == FieldKind::Boolean ? "true or false"
                                                          : "a string";
    return "member \"" + std::string(field.name) + "\" must be " + kind;
  }

  std::span<const SettingsField> fields_;
  std::vector<std::optional<FieldValue>> found_;
  Shape shape_ = Shape::None;
  int depth_ = 0;
  std::size_t member_ = kSkip;  // the member whose value comes next in the object
  std::size_t elements_ = 0;    // top-level array elements seen so far
  bool complete_ = false;
  std::string error_;
};

host::Error system_error(const std::string& what, const fs::path& path, int error_number) {
  return host::make_error(what + " " + path.string() + ": " + std::strerror(error_number));
}

// More links than this in a row is a loop.
constexpr int kMaxLinkHops = 40;

// `file` itself, or the final target of the symbolic links it leads through.
// Only a regular file, or a name where nothing is yet, can be written.
host::Result<fs::path> write_target(const fs::path& file) {
  fs::path current = file;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;
      return system_error("failed to examine", current, errno);
    }
    if (S_ISREG(info.st_mode)) return current;
    if (!S_ISLNK(info.st_mode))
      return host::make_error("not a regular file, so not replaced: " + current.string());
    std::error_code error;
    const fs::path next = fs::read_symlink(current, error);
    if (error)
      return host::make_error("failed to read the link " + current.string() + ": " +
                              error.message());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return host::make_error("too many levels of symbolic links at " + file.string());
}

// The folder that holds `file`, its own links resolved once and then held
// open, so that every later step of the write happens in that folder.
host::Result<host::PinnedFolder> pin_folder_of(const fs::path& file) {
  std::error_code error;
  fs::path folder = fs::absolute(file, error).parent_path();
  if (error) return host::make_error("failed to write " + file.string() + ": " + error.message());
  auto resolved = host::resolve_links(folder);
  if (!resolved)
    return host::make_error("failed to write " + file.string() + ": " + resolved.error().message);
  auto pinned = host::pin_folder(*resolved);
  if (!pinned)
    return host::make_error("failed to write " + file.string() + ": " + pinned.error().message);
  return pinned;
}

}  // namespace

host::Result<FieldValues> parse_settings_record(std::string_view text,
                                                std::span<const SettingsField> record) {
  if (!is_well_formed_utf8(text)) return host::make_error("the file is not UTF-8 text");
  // The parser takes a NUL byte between tokens for the end of the text; a
  // settings file holds none, so whatever follows one must not be ignored.
  if (text.find('\0') != std::string_view::npos)
    return host::make_error("the file holds a NUL byte");
  // The parser would skip a byte-order mark; a settings file must not begin
  // with one.
  if (text.starts_with(kByteOrderMark))
    return host::make_error("the file begins with a byte-order mark");
  RecordReader reader(record);
  nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  return std::move(reader).result();
}

std::string serialize_settings_record(std::span<const SettingsField> record,
                                      const FieldValues& values) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < record.size() && i < values.size(); ++i) {
    const std::string name(record[i].name);
    std::visit([&](const auto& value) { object[name] = value; }, values[i]);
  }
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

host::Result<FieldValues> read_settings_record(const std::filesystem::path& file,
                                               std::span<const SettingsField> record) {
  auto text = read_regular_file(file, kMaxSettingsFileSize);
  if (!text) return text.error();
  return parse_settings_record(text.value(), record);
}

std::optional<std::filesystem::path> settings_file_path(host::Paths& paths, std::string_view name) {
  auto folder = paths.settings_dir();
  if (!folder) return std::nullopt;
  return folder.value() / name;
}

std::optional<FieldValues> load_settings_record(host::Paths& paths, std::string_view name,
                                                std::span<const SettingsField> record) {
  auto file = settings_file_path(paths, name);
  if (!file) return std::nullopt;
  auto values = read_settings_record(*file, record);
  if (!values) return std::nullopt;
  return std::move(values.value());
}

void save_settings_record(host::Paths& paths, std::string_view name,
                          std::span<const SettingsField> record, const FieldValues& values) {
  auto file = settings_file_path(paths, name);
  if (!file) return;
  static_cast<void>(write_settings_file(*file, serialize_settings_record(record, values)));
}

host::Result<void> write_settings_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_settings_file(file, bytes, host::rename_in_folder);
}

host::Result<void> write_settings_file(const std::filesystem::path& file, std::string_view bytes,
                                       const ReplaceFile& replace) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ignored;
  fs::create_directories(folder, ignored);

  // The links are followed once, here; from then on the write goes through
  // the pinned folder of their final target.
  auto target = write_target(file);
  if (!target) return target.error();
  auto target_folder = pin_folder_of(*target);
  if (!target_folder) return target_folder.error();
  const std::string name = target->filename().string();
  host::remove_leftover_temporaries(*target_folder, name);
  // Writers before links were followed left theirs beside the link.
  if (*target != file) {
    if (auto link_folder = pin_folder_of(file))
      host::remove_leftover_temporaries(*link_folder, file.filename().string());
  }

  // A new settings file is readable by others, as files usually are.
  return host::replace_file_atomically(*target_folder, name, bytes, 0644, replace);
}

}  // namespace shell
