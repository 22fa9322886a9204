#include "host/core/sql/sql_row_writer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/core/sql/sql_statement.h"

namespace host::sql {

using Json = nlohmann::json;

namespace {

// Bytes of UTF-8 text dumped as one piece of a long string: small enough that
// a piece's copies cost little, large enough that the pieces are few.
constexpr std::size_t kTextPiece = 64 * 1024;

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where a piece of `text` of about `size` bytes may end without changing the
// string's JSON text: before a byte that starts a character (a decoder in the
// middle of one rejects it and reads it afresh, as at a piece's start), or
// after three continuation bytes, since no character in the middle of its
// bytes has more than three behind it.
std::size_t piece_end(std::string_view text, std::size_t size) {
  std::size_t end = std::min(size, text.size());
  while (end < text.size() && is_continuation_byte(text[end]) &&
         !(end >= 3 && is_continuation_byte(text[end - 1]) && is_continuation_byte(text[end - 2]) &&
           is_continuation_byte(text[end - 3])))
    ++end;
  return end;
}

// Appends `text` as a JSON string, as dump() writes it (text that is not
// UTF-8 mended), and answers false as soon as `out` would pass `limit`. A
// string's JSON text is at least its own length plus the quotes and at most
// six times it (every byte a six-byte escape), so a long one goes a piece at a
// time: what is written never runs more than a piece past the bound.
bool append_text(std::string& out, std::string_view text, std::size_t limit) {
  if (out.size() + text.size() + 2 > limit) return false;
  out += '"';
  while (!text.empty()) {
    const std::size_t end = piece_end(text, kTextPiece);
    const std::string piece = dump(Json(std::string(text.substr(0, end))));
    out.append(piece, 1, piece.size() - 2);
    if (out.size() + 1 > limit) return false;
    text.remove_prefix(end);
  }
  out += '"';
  return true;
}

// Appends the bytes as an array of numbers, once it is known to fit.
bool append_blob(std::string& out, const std::uint8_t* bytes, std::size_t size, std::size_t limit) {
  // Each byte takes at least one digit and a comma.
  if (out.size() + 2 * size + 1 > limit) return false;
  std::size_t length = size ? 2 + size - 1 : 2;
  for (std::size_t i = 0; i < size; ++i) length += 1 + (bytes[i] >= 10) + (bytes[i] >= 100);
  if (out.size() + length > limit) return false;
  out += '[';
  for (std::size_t i = 0; i < size; ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return true;
}

}  // namespace

RowWriter::RowWriter(sqlite3_stmt* statement) : statement_(statement) {
  const int columns = sqlite3_column_count(statement);
  std::map<std::string, int> last_of_name;
  for (int column = 0; column < columns; ++column) {
    const char* name = sqlite3_column_name(statement, column);
    last_of_name[name ? name : ""] = column;
  }
  for (const auto& [name, column] : last_of_name) members_.push_back({dump(Json(name)), column});
}

bool RowWriter::append_row(std::string& out, std::size_t limit) const {
  out += '{';
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i) out += ',';
    out += members_[i].key;
    out += ':';
    if (!append_value(out, members_[i].column, limit)) return false;
  }
  out += '}';
  return out.size() <= limit;
}

bool RowWriter::append_value(std::string& out, int column, std::size_t limit) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      out += std::to_string(sqlite3_column_int64(statement_, column));
      return true;
    case SQLITE_FLOAT:
      out += dump(Json(sqlite3_column_double(statement_, column)));
      return true;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
      return append_text(out, std::string_view(text ? text : "", text ? size : 0), limit);
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
      return append_blob(out, bytes, bytes ? size : 0, limit);
    }
    default:
      out += "null";
      return true;
  }
}

}  // namespace host::sql
