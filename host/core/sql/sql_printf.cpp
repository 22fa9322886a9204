#include "host/core/sql/sql_printf.h"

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

// Whether `format` repeats a character (%c with a precision) `limit` times or
// more, reading the format as SQLite's printf does: flags, a width and a
// precision each a number or "*" (taken from the next value), "l"s, then the
// conversion, which takes a value unless it is "%". The reading stops at a
// conversion SQLite does not know, as SQLite's formatting does.
bool repeats_past(const char* format, sqlite3_value** values, int count, sqlite3_int64 limit) {
  int next = 0;
  const auto take = [&]() -> sqlite3_int64 {
    return next < count ? sqlite3_value_int64(values[next++]) : 0;
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #!0,", *p)) ++p;
    if (*p == '*') {
      take();
      ++p;
    } else {
      while (is_digit(*p)) ++p;
    }
    sqlite3_int64 precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = take();
        ++p;
      } else {
        precision = 0;
        for (; is_digit(*p); ++p) precision = (precision * 10 + (*p - '0')) & 0x7fffffff;
      }
    }
    while (*p == 'l') ++p;
    if (!*p || !std::strchr("%cdefgiopqsuwxzEGQX", *p)) return false;
    if (*p == 'c' && precision >= limit) return true;
    if (*p != '%') take();
  }
  return false;
}

void bounded_printf(sqlite3_context* context, int count, sqlite3_value** values) {
  const auto& formatter = **static_cast<SharedFormatter*>(sqlite3_user_data(context));
  const sqlite3_int64 limit =
      sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
  const auto* format = count ? sqlite3_value_text(values[0]) : nullptr;
  if (format && repeats_past(reinterpret_cast<const char*>(format), values + 1, count - 1, limit))
    return sqlite3_result_error_toobig(context);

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
            db, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, shared, bounded_printf, nullptr,
            nullptr, [](void* copy) { delete static_cast<SharedFormatter*>(copy); }) != SQLITE_OK)
      return make_error(std::string("cannot bound ") + name + ": " + sqlite3_errmsg(db));
  }
  return {};
}

}  // namespace host::sql
