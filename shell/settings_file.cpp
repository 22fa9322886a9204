#include "shell/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "host/app.h"
#include "shell/file_descriptor.h"
#include "shell/utf8.h"
#include "shell/whole_file.h"

namespace shell {
namespace {

// Deeper nesting inside a skipped member fails the read instead of
// exhausting the stack on a hostile file.
constexpr int kMaxDepth = 128;

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// A strict reader of one JSON text. Unlike a general-purpose JSON library it
// lets the caller see every member name, so a repeated member is caught, and
// it keeps integers apart from numbers with a fraction or an exponent.
class StrictJsonReader {
 public:
  explicit StrictJsonReader(std::string_view text) : text_(text) {}

  host::Result<FieldValues> record(std::span<const SettingsField> fields) {
    skip_whitespace();
    std::optional<FieldValues> values;
    if (peek() == '{') {
      auto parsed = object_record(fields);
      if (!parsed) return parsed.error();
      values = std::move(parsed.value());
    } else if (peek() == '[') {
      auto parsed = array_record(fields);
      if (!parsed) return parsed.error();
      values = std::move(parsed.value());
    } else {
      return fail("expected an object or an array");
    }
    skip_whitespace();
    if (pos_ != text_.size()) return fail("unexpected text after the value");
    return std::move(*values);
  }

 private:
  host::Result<FieldValues> object_record(std::span<const SettingsField> fields) {
    ++pos_;  // '{'
    std::vector<std::optional<FieldValue>> found(fields.size());
    skip_whitespace();
    if (peek() == '}') {
      ++pos_;
    } else {
      for (;;) {
        skip_whitespace();
        auto name = string();
        if (!name) return name.error();
        skip_whitespace();
        if (auto colon = expect(':'); !colon) return colon.error();
        skip_whitespace();

        std::size_t index = 0;
        while (index < fields.size() && fields[index].name != name.value()) ++index;
        if (index < fields.size()) {
          if (found[index]) return fail("member \"" + name.value() + "\" appears twice");
          auto value = field_value(fields[index]);
          if (!value) return value.error();
          found[index] = std::move(value.value());
        } else if (auto skipped = skip_value(1); !skipped) {
          return skipped.error();
        }

        skip_whitespace();
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (auto close = expect('}'); !close) return close.error();
        break;
      }
    }
    FieldValues values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!found[i]) return fail("member \"" + std::string(fields[i].name) + "\" is missing");
      values.push_back(std::move(*found[i]));
    }
    return values;
  }

  host::Result<FieldValues> array_record(std::span<const SettingsField> fields) {
    ++pos_;  // '['
    FieldValues values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      skip_whitespace();
      if (i > 0) {
        if (auto comma = expect(','); !comma) return comma.error();
        skip_whitespace();
      }
      auto value = field_value(fields[i]);
      if (!value) return value.error();
      values.push_back(std::move(value.value()));
    }
    skip_whitespace();
    if (auto close = expect(']'); !close) return close.error();
    return values;
  }

  host::Result<FieldValue> field_value(const SettingsField& field) {
    switch (field.kind) {
      case FieldKind::Int32: {
        auto number = int32(field.name);
        if (!number) return number.error();
        return FieldValue(number.value());
      }
      case FieldKind::Boolean: {
        if (take_literal("true")) return FieldValue(true);
        if (take_literal("false")) return FieldValue(false);
        return fail("member \"" + std::string(field.name) + "\" must be true or false");
      }
      case FieldKind::Text: {
        if (peek() != '"')
          return fail("member \"" + std::string(field.name) + "\" must be a string");
        auto text = string();
        if (!text) return text.error();
        return FieldValue(std::move(text.value()));
      }
    }
    return fail("unknown member kind");
  }

  host::Result<std::int32_t> int32(std::string_view name) {
    const std::string must_be = "member \"" + std::string(name) + "\" must be an integer";
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (!is_digit(peek())) return fail(must_be);
    std::int64_t magnitude = 0;
    if (peek() == '0') {
      ++pos_;
      if (is_digit(peek())) return fail("a number may not have a leading zero");
    } else {
      while (is_digit(peek())) {
        // Eleven digits already lie outside 32 bits; stop before int64 overflows.
        if (pos_ - start > 11) return fail(must_be + " within 32 bits");
        magnitude = magnitude * 10 + (text_[pos_] - '0');
        ++pos_;
      }
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E') return fail(must_be);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return fail(must_be + " within 32 bits");
    return static_cast<std::int32_t>(value);
  }

  host::Result<void> skip_value(int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    const char c = peek();
    if (c == '"') {
      auto text = string();
      if (!text) return text.error();
      return {};
    }
    if (c == '{') return skip_container('}', depth, true);
    if (c == '[') return skip_container(']', depth, false);
    if (c == '-' || is_digit(c)) return skip_number();
    if (take_literal("true") || take_literal("false") || take_literal("null")) return {};
    return fail("expected a JSON value");
  }

  host::Result<void> skip_container(char close, int depth, bool object) {
    ++pos_;
    skip_whitespace();
    if (peek() == close) {
      ++pos_;
      return {};
    }
    for (;;) {
      skip_whitespace();
      if (object) {
        auto name = string();
        if (!name) return name.error();
        skip_whitespace();
        if (auto colon = expect(':'); !colon) return colon.error();
        skip_whitespace();
      }
      if (auto value = skip_value(depth + 1); !value) return value.error();
      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      return expect(close);
    }
  }

  host::Result<void> skip_number() {
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
      if (is_digit(peek())) return fail("a number may not have a leading zero");
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++pos_;
    } else {
      return fail("expected a digit");
    }
    if (peek() == '.') {
      ++pos_;
      if (!is_digit(peek())) return fail("expected a digit after the decimal point");
      while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_digit(peek())) return fail("expected a digit in the exponent");
      while (is_digit(peek())) ++pos_;
    }
    return {};
  }

  // A JSON string token, decoded to UTF-8.
  host::Result<std::string> string() {
    if (auto open = expect('"'); !open) return open.error();
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) return fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return fail("unterminated string");
      switch (text_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return unit.error();
          std::uint32_t code_point = unit.value();
          if (code_point >= 0xDC00 && code_point <= 0xDFFF)
            return fail("lone low surrogate in a string");
          if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            if (!take_literal("\\u")) return fail("lone high surrogate in a string");
            auto low = hex4();
            if (!low) return low.error();
            if (low.value() < 0xDC00 || low.value() > 0xDFFF)
              return fail("lone high surrogate in a string");
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low.value() - 0xDC00);
          }
          append_utf8(out, code_point);
          break;
        }
        default:
          return fail("unknown escape in a string");
      }
    }
  }

  host::Result<std::uint32_t> hex4() {
    if (pos_ + 4 > text_.size()) return fail("short \\u escape");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (is_digit(c))
        value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return fail("bad \\u escape");
    }
    return value;
  }

  bool take_literal(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }

  host::Result<void> expect(char c) {
    if (peek() != c) return fail(std::string("expected '") + c + "'");
    ++pos_;
    return {};
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip_whitespace() {
    while (pos_ < text_.size() && is_json_whitespace(text_[pos_])) ++pos_;
  }
  host::Error fail(std::string what) const {
    return host::make_error(what + " at byte " + std::to_string(pos_));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Deletes the temporary file unless the write got as far as renaming it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

host::Error system_error(const std::string& what, const std::filesystem::path& path,
                         int error_number) {
  return host::make_error(what + " " + path.string() + ": " + std::strerror(error_number));
}

host::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return system_error("failed to replace", to, errno);
  return {};
}

host::Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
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

}  // namespace

host::Result<FieldValues> parse_settings_record(std::string_view text,
                                                std::span<const SettingsField> record) {
  if (!is_well_formed_utf8(text)) return host::make_error("the file is not UTF-8 text");
  return StrictJsonReader(text).record(record);
}

std::string serialize_settings_record(std::span<const SettingsField> record,
                                      const FieldValues& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < record.size() && i < values.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, record[i].name);
    out += ':';
    const FieldValue& value = values[i];
    if (const auto* number = std::get_if<std::int32_t>(&value))
      out += std::to_string(*number);
    else if (const auto* flag = std::get_if<bool>(&value))
      out += *flag ? "true" : "false";
    else
      append_json_string(out, std::get<std::string>(value));
  }
  out += '}';
  return out;
}

host::Result<FieldValues> read_settings_record(const std::filesystem::path& file,
                                               std::span<const SettingsField> record) {
  auto text = read_whole_file(file);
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
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  // The temporary file lies in the same folder, so the rename never crosses
  // file systems and is atomic.
  std::string name_template = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(name_template.data(), O_CLOEXEC));
  if (fd.get() < 0) return system_error("failed to create a temporary file in", folder, errno);
  TemporaryFile temporary(name_template);

  if (auto written = write_all(fd.get(), bytes, temporary.path()); !written) return written;
  // The bytes must be on the disk before the rename makes them the file;
  // otherwise a crash could leave an empty file where the old one was.
  if (::fsync(fd.get()) != 0) return system_error("failed to flush", temporary.path(), errno);
  if (!fd.close()) return system_error("failed to write", temporary.path(), errno);

  if (auto replaced = replace(temporary.path(), file); !replaced) return replaced;
  temporary.keep();

  // Flushing the folder makes the rename itself survive a crash.
  FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() < 0 || ::fsync(folder_fd.get()) != 0)
    return system_error("failed to flush the folder", folder, errno);
  return {};
}

}  // namespace shell
