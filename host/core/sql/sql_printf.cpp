#include "host/core/sql/sql_printf.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/core/sql/sql_statement.h"

namespace host::sql {

namespace {

// The connection whose built-in printf formats what passed the check; the
// functions share it, and a call runs only under its caller's connection,
// one statement at a time.
struct Formatter {
  SqliteHandle db;
};
using SharedFormatter = std::shared_ptr<Formatter>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A width or precision written in digits: SQLite keeps only its low 31 bits
// as it reads, so "%4294967301d" pads to 5.
sqlite3_int64 read_digits(std::string_view format, std::size_t& at) {
  std::uint32_t value = 0;
  for (; at < format.size() && is_digit(format[at]); ++at)
    value = (value * 10 + static_cast<std::uint32_t>(format[at] - '0')) & 0x7fffffff;
  return value;
}

}  // namespace

sqlite3_int64 printf_output_floor(std::string_view format, sqlite3_value** values, int count,
                                  sqlite3_int64 enough) {
  // The text ends at its first NUL, as a C string does.
  format = format.substr(0, format.find('\0'));
  int next = 0;
  const auto skip_value = [&] { ++next; };
  // A "*" takes the next value as a 32-bit int (0 once the values run out).
  const auto star_value = [&]() -> int {
    return next < count ? static_cast<int>(sqlite3_value_int64(values[next++])) : 0;
  };
  sqlite3_int64 total = 0;
  std::size_t at = 0;
  while (at < format.size() && total <= enough) {
    if (format[at] != '%') {
      ++total;
      ++at;
      continue;
    }
    // A lone "%" at the very end is written as it is.
    if (++at == format.size()) return total + 1;
    while (at < format.size() && std::strchr("-+ #!0,", format[at])) ++at;
    sqlite3_int64 width = 0;
    if (at < format.size() && format[at] == '*') {
      ++at;
      const int taken = star_value();
      width = taken == INT_MIN ? 0 : std::abs(static_cast<sqlite3_int64>(taken));
    } else {
      width = read_digits(format, at);
    }
    sqlite3_int64 precision = -1;
    if (at < format.size() && format[at] == '.') {
      ++at;
      if (at < format.size() && format[at] == '*') {
        ++at;
        const int taken = star_value();
        precision = taken == INT_MIN ? -1 : std::abs(static_cast<sqlite3_int64>(taken));
      } else {
        precision = read_digits(format, at);
      }
    }
    // "l" or "ll"; a third is read as the conversion, which SQLite does not know.
    for (int l = 0; l < 2 && at < format.size() && format[at] == 'l'; ++l) ++at;
    if (at == format.size()) return total;  // cut short: nothing more is written
    switch (format[at++]) {
      case '%':
        total += std::max<sqlite3_int64>(width, 1);
        break;
      case 'n':
        break;
      case 'c':
        skip_value();
        total += std::max({width, precision, sqlite3_int64{1}});
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
      case 'r':
        skip_value();
        total += std::max(width, precision);
        break;
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 's':
      case 'z':
      case 'q':
      case 'Q':
      case 'w':
        skip_value();
        total += width;
        break;
      default:  // %T, %S (SQLite's own, refused to SQL) and the unknown end the text
        return total;
    }
  }
  return total;
}

namespace {

void bounded_printf(sqlite3_context* context, int count, sqlite3_value** values) {
  const auto& formatter = **static_cast<SharedFormatter*>(sqlite3_user_data(context));
  const sqlite3_int64 limit =
      sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
  const auto* format = count ? sqlite3_value_text(values[0]) : nullptr;
  if (format) {
    const std::string_view text(reinterpret_cast<const char*>(format),
                                static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    if (printf_output_floor(text, values + 1, count - 1, limit) > limit)
      return sqlite3_result_error_toobig(context);
  }

  std::string query = "SELECT printf(";
  for (int i = 1; i <= count; ++i) query += (i > 1 ? ",?" : "?") + std::to_string(i);
  query += ")";
  sqlite3* db = formatter.db.get();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return sqlite3_result_error(context, sqlite3_errmsg(db), -1);
  Statement statement(raw);
  for (int i = 0; i < count; ++i) sqlite3_bind_value(raw, i + 1, values[i]);
  if (sqlite3_step(raw) != SQLITE_ROW) return sqlite3_result_error(context, sqlite3_errmsg(db), -1);
  sqlite3_result_value(context, sqlite3_column_value(raw, 0));
}

}  // namespace

Result<void> bound_printf(sqlite3* db) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
  auto formatter = std::make_shared<Formatter>(Formatter{SqliteHandle(raw)});
  if (rc != SQLITE_OK)
    return make_error(std::string("cannot open the formatting connection: ") +
                      (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
  for (const char* name : {"printf", "format"}) {
    // SQLite hands the copy back to the destructor when the function goes
    // with its connection, or at once when it cannot be made.
    auto* shared = new SharedFormatter(formatter);
    if (sqlite3_create_function_v2(
            db, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, shared,
            bounded_printf, nullptr, nullptr,
            [](void* copy) { delete static_cast<SharedFormatter*>(copy); }) != SQLITE_OK)
      return make_error(std::string("cannot bound ") + name + ": " + sqlite3_errmsg(db));
  }
  return {};
}

}  // namespace host::sql
