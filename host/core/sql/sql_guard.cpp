#include "host/core/sql/sql_guard.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <tuple>

#include "host/core/json_args.h"
#include "host/core/sql/sql_printf.h"

namespace host::sql {

namespace {

bool same_name(const char* name, std::string_view allowed) {
  return sqlite3_strnicmp(name, allowed.data(), static_cast<int>(allowed.size())) == 0 &&
         name[allowed.size()] == '\0';
}

template <std::size_t N>
bool listed(const char* name, const std::string_view (&names)[N]) {
  return std::any_of(std::begin(names), std::end(names),
                     [&](std::string_view allowed) { return same_name(name, allowed); });
}

// PRAGMAs that only read, asked with no value: a value would set the one
// setting each has (user_version = 3, page_size = 512).
constexpr std::string_view kReadingPragmas[] = {
    "application_id", "collation_list", "compile_options", "data_version",
    "database_list",  "encoding",       "foreign_keys",    "freelist_count",
    "function_list",  "module_list",    "page_count",      "page_size",
    "pragma_list",    "schema_version", "table_list",      "user_version",
};
// PRAGMAs whose argument names what they read (a table, an index, the most
// errors to report), never a setting.
constexpr std::string_view kLookingPragmas[] = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list",  "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_xinfo",
};

// Every statement of a connection passes here when it is prepared (and the
// ATTACH that VACUUM runs inside, when it is stepped). Statements reach no
// file but their own database: ATTACH, DETACH and so VACUUM, which copies
// the database through an attached file, are refused. fts3_tokenizer hands
// out the address of a tokenizer and, given a blob, makes FTS3 call through
// the one it holds: refused by name, since switching the interface off still
// lets a bound value through. The page may read harmless settings only: any
// other PRAGMA could change the whole process (temp_store_directory), the
// file's durability or journal, or its schema.
int authorize(void* data, int action, const char* first, const char* second, const char*,
              const char*) {
  auto& guard = *static_cast<StatementGuard*>(data);
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      guard.refusal =
          "ATTACH, DETACH and VACUUM are refused: statements reach only the database that was "
          "opened";
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (second && same_name(second, "fts3_tokenizer")) {
        guard.refusal =
            "the function fts3_tokenizer is refused: it reads and sets the addresses of "
            "the program's code";
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      if (!guard.page || !first) return SQLITE_OK;
      if ((!second && listed(first, kReadingPragmas)) || listed(first, kLookingPragmas))
        return SQLITE_OK;
      guard.refusal = "PRAGMA " + json_args::shown_name(first) +
                      " is refused: statements may only read harmless settings, never set one";
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

// SQLite calls this every thousand steps of a statement.
int check_progress(void* data) {
  auto& guard = *static_cast<StatementGuard*>(data);
  if (guard.quitting.load()) return 1;
  if (guard.page && std::chrono::steady_clock::now() >= guard.deadline) {
    guard.ran_too_long = true;
    return 1;
  }
  return 0;
}

Result<void> configure(sqlite3* db, int option, int value, const char* what) {
  int now = -1;
  if (sqlite3_db_config(db, option, value, &now) != SQLITE_OK || now != value)
    return make_error(std::string("cannot switch ") + what + (value ? " on" : " off"));
  return {};
}

}  // namespace

Result<void> guard_connection(sqlite3* db, StatementGuard& guard) {
  static std::once_flag heap_bounded;
  std::call_once(heap_bounded, [] {
    const sqlite3_int64 set = sqlite3_hard_heap_limit64(-1);
    if (set == 0 || set > kSqliteHeapLimit) sqlite3_hard_heap_limit64(kSqliteHeapLimit);
  });
  // Ordinary statements may not corrupt the file (writable_schema, direct
  // writes to shadow tables); functions in the schema run only when
  // harmless; the two-argument fts3_tokenizer is off.
  for (const auto& [option, value, what] :
       {std::tuple{SQLITE_DBCONFIG_DEFENSIVE, 1, "the defensive mode"},
        std::tuple{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, "the trusted schema"},
        std::tuple{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, "the FTS3 tokenizer interface"}})
    if (auto set = configure(db, option, value, what); !set) return set;
  for (const auto& limit : kConnectionLimits) sqlite3_limit(db, limit.id, limit.value);
  sqlite3_set_authorizer(db, authorize, &guard);
  sqlite3_progress_handler(db, 1000, check_progress, &guard);
  return bound_printf(db);
}

std::string ran_too_long_text(std::chrono::milliseconds limit) {
  char seconds[32];
  if (limit.count() % 1000 == 0)
    std::snprintf(seconds, sizeof seconds, "%lld", static_cast<long long>(limit.count() / 1000));
  else
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(limit.count()) / 1000);
  return std::string("the statement ran longer than ") + seconds + " s and was stopped";
}

}  // namespace host::sql
