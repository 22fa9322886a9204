#include "shell/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "host/app.h"
#include "shell/file_descriptor.h"
#include "shell/utf8.h"
#include "shell/whole_file.h"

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

// Deletes the temporary file unless the write got as far as renaming it.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

host::Error system_error(const std::string& what, const fs::path& path, int error_number) {
  return host::make_error(what + " " + path.string() + ": " + std::strerror(error_number));
}

host::Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return system_error("failed to replace", to, errno);
  return {};
}

host::Result<void> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error("failed to write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The file a write replaces, and the permission bits it has now (nothing for
// a file that does not exist yet).
struct WriteTarget {
  fs::path path;
  std::optional<mode_t> mode;
};

// More links than this in a row is a loop.
constexpr int kMaxLinkHops = 40;

// `file` itself, or the final target of the symbolic links it leads through.
// Only a regular file, or a name where nothing is yet, can be written.
host::Result<WriteTarget> write_target(const fs::path& file) {
  fs::path current = file;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return WriteTarget{current, std::nullopt};
      return system_error("failed to examine", current, errno);
    }
    if (S_ISREG(info.st_mode)) return WriteTarget{current, info.st_mode & 07777};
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

// The writer's temporary files are named ".<name>." and six letters or digits.
constexpr std::string_view kTemporaryCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporarySuffixLength = 6;

bool is_temporary_of(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 2 + kTemporarySuffixLength) return false;
  if (entry.front() != '.' || entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.')
    return false;
  const std::string_view suffix = entry.substr(name.size() + 2);
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return kTemporaryCharacters.find(c) != std::string_view::npos; });
}

// A crash between creating the temporary file and renaming it leaves the
// temporary behind; the next write of the same file removes it.
void remove_leftover_temporaries(const fs::path& folder, std::string_view name) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!is_temporary_of(entry->path().filename().native(), name)) continue;
    struct stat info {};
    if (::lstat(entry->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      ::unlink(entry->path().c_str());
  }
}

// Creates a new temporary file ".<name>.XXXXXX" in `folder` with `mode`
// (which the umask then trims); -1 with errno set when that fails.
int create_temporary(const fs::path& folder, const std::string& name, mode_t mode,
                     fs::path& created) {
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryCharacters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(kTemporarySuffixLength, ' ');
    for (char& c : suffix) c = kTemporaryCharacters[pick(random)];
    created = folder / ("." + name + "." + suffix);
    const int fd =
        ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

host::Result<FieldValues> parse_settings_record(std::string_view text,
                                                std::span<const SettingsField> record) {
  if (!is_well_formed_utf8(text)) return host::make_error("the file is not UTF-8 text");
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
  return write_settings_file(file, bytes, rename_file);
}

host::Result<void> write_settings_file(const std::filesystem::path& file, std::string_view bytes,
                                       const ReplaceFile& replace) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ignored;
  fs::create_directories(folder, ignored);

  auto target = write_target(file);
  if (!target) return target.error();
  fs::path target_folder = target->path.parent_path();
  if (target_folder.empty()) target_folder = ".";
  const std::string name = target->path.filename().string();
  remove_leftover_temporaries(target_folder, name);
  // Writers before links were followed left theirs beside the link.
  if (target->path != file) remove_leftover_temporaries(folder, file.filename().string());

  // The temporary file lies beside the target, so the rename never crosses
  // file systems and is atomic.
  fs::path temporary_path;
  FileDescriptor fd(
      create_temporary(target_folder, name, target->mode ? 0600 : 0644, temporary_path));
  if (fd.get() < 0)
    return system_error("failed to create a temporary file in", target_folder, errno);
  TemporaryFile temporary(temporary_path);

  // An existing file keeps its permission bits exactly, whatever the umask.
  if (target->mode && ::fchmod(fd.get(), *target->mode) != 0)
    return system_error("failed to set the mode of", temporary.path(), errno);
  if (auto written = write_all(fd.get(), bytes, temporary.path()); !written) return written;
  // The bytes must be on the disk before the rename makes them the file;
  // otherwise a crash could leave an empty file where the old one was.
  if (::fsync(fd.get()) != 0) return system_error("failed to flush", temporary.path(), errno);
  if (!fd.close()) return system_error("failed to write", temporary.path(), errno);

  if (auto replaced = replace(temporary.path(), target->path); !replaced) return replaced;
  temporary.keep();

  // Flushing the folder makes the rename itself survive a crash.
  FileDescriptor folder_fd(::open(target_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() < 0 || ::fsync(folder_fd.get()) != 0)
    return system_error("failed to flush the folder", target_folder, errno);
  return {};
}

}  // namespace shell
