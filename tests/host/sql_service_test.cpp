#include "host/services/sql_service.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bare_app.h"
#include "scoped_variable.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using host::Json;

struct Answer {
  std::optional<Json> value;
  std::optional<std::string> error;
  std::thread::id thread;
};

class PromiseResponder : public host::Responder {
 public:
  void resolve(Json value) override {
    promise_.set_value({std::move(value), std::nullopt, std::this_thread::get_id()});
  }
  void reject(std::string message) override {
    promise_.set_value({std::nullopt, std::move(message), std::this_thread::get_id()});
  }
  std::future<Answer> answer() { return promise_.get_future(); }

 private:
  std::promise<Answer> promise_;
};

class SqlServiceTest : public ::testing::Test {
 protected:
  SqlServiceTest()
      : root_("sql-service-test"),
        data_home_("XDG_DATA_HOME", root_.path().c_str()),
        service_({{"sqlite:moods.db",
                   {{1, "create entries", "CREATE TABLE entries (mood INTEGER, day TEXT);",
                     host::SchemaMigration::Kind::Up}}}}) {}
  // Hands the call to the service and answers how it will come back.
  std::future<Answer> send(const std::string& operation, Json args) {
    return send_to(service_, operation, std::move(args));
  }
  std::future<Answer> send_to(host::SqlService& service, const std::string& operation, Json args) {
    auto responder = std::make_shared<PromiseResponder>();
    auto answer = responder->answer();
    host::ServiceCall call;
    call.service = "sql";
    call.operation = operation;
    call.args = std::move(args);
    call.window_label = "main";
    call.webview_label = "main";
    call.responder = responder;
    EXPECT_TRUE(service.handle(app_, call)) << operation;
    return answer;
  }

  static Answer wait(std::future<Answer>& answer, const std::string& operation,
                     std::chrono::seconds patience = std::chrono::seconds(10)) {
    if (answer.wait_for(patience) != std::future_status::ready) {
      ADD_FAILURE() << operation << " never answered";
      return {};
    }
    return answer.get();
  }

  Answer call(const std::string& operation, Json args) {
    auto answer = send(operation, std::move(args));
    return wait(answer, operation);
  }

  test_support::ScratchFolder root_;
  ScopedVariable data_home_;
  // The real settings paths, as the host gives them.
  bare_app::BareApp app_{"com.fernwick.app", 2};
  host::SqlService service_;
};

TEST_F(SqlServiceTest, OpensMigratesAndRunsStatementsOffTheMainThread) {
  Answer opened = call("open", {{"url", "sqlite:moods.db"}});
  ASSERT_TRUE(opened.value) << opened.error.value_or("");
  EXPECT_EQ(*opened.value, "sqlite:moods.db");
  EXPECT_NE(opened.thread, std::this_thread::get_id());
  EXPECT_TRUE(fs::is_regular_file(root_.path() / "com.fernwick.app" / "moods.db"));

  Answer inserted = call("execute", {{"db", "sqlite:moods.db"},
                                     {"query", "INSERT INTO entries VALUES ($1, $2)"},
                                     {"values", {4, "2024-03-07"}}});
  ASSERT_TRUE(inserted.value) << inserted.error.value_or("");
  EXPECT_EQ(*inserted.value, (Json{{"rows_affected", 1}, {"last_insert_id", 1}}));
  EXPECT_NE(inserted.thread, std::this_thread::get_id());

  Answer rows =
      call("select", {{"db", "sqlite:moods.db"}, {"query", "SELECT mood, day FROM entries"}});
  ASSERT_TRUE(rows.value) << rows.error.value_or("");
  EXPECT_EQ(*rows.value, Json::array({Json{{"mood", 4}, {"day", "2024-03-07"}}}));

  Answer closed = call("close", {{"db", "sqlite:moods.db"}});
  ASSERT_TRUE(closed.value) << closed.error.value_or("");
  EXPECT_EQ(*closed.value, true);
  Answer after = call("select", {{"db", "sqlite:moods.db"}, {"query", "SELECT 1"}, {"values", {}}});
  ASSERT_TRUE(after.error);
  EXPECT_NE(after.error->find("\"sqlite:moods.db\""), std::string::npos) << *after.error;
}

// A page sends a statement without waiting for the one before (a second key
// press, the note saved on close while the autosave runs): the later one
// must land last.
TEST_F(SqlServiceTest, RunsStatementsInTheOrderTheyCameIn) {
  Answer opened = call("open", {{"url", "sqlite:moods.db"}});
  ASSERT_TRUE(opened.value) << opened.error.value_or("");

  constexpr int kStatements = 400;
  std::vector<std::future<Answer>> answers;
  // Both operations, mixed, since each is its own task.
  for (int i = 0; i < kStatements; ++i)
    answers.push_back(
        send(i % 3 ? "execute" : "select", {{"db", "sqlite:moods.db"},
                                            {"query", "INSERT INTO entries VALUES ($1, 'x')"},
                                            {"values", {i}}}));
  for (auto& answer : answers) {
    Answer done = wait(answer, "a statement");
    ASSERT_TRUE(done.value) << done.error.value_or("");
  }

  Answer rows = call(
      "select", {{"db", "sqlite:moods.db"}, {"query", "SELECT mood FROM entries ORDER BY rowid"}});
  ASSERT_TRUE(rows.value) << rows.error.value_or("");
  ASSERT_EQ(rows.value->size(), static_cast<std::size_t>(kStatements));
  for (int i = 0; i < kStatements; ++i) ASSERT_EQ((*rows.value)[i].at("mood"), i) << "row " << i;
}

TEST_F(SqlServiceTest, RefusesBadArgumentsWithTheKeyThatIsWrong) {
  struct Case {
    std::string operation;
    Json args;
    std::string expected;
  };
  const Case cases[] = {
      {"open", Json::object(), "invalid arguments for operation sql.open: key url: missing"},
      {"open",
       {{"url", 5}},
       "invalid arguments for operation sql.open: key url: expected a string"},
      {"select",
       {{"query", "SELECT 1"}},
       "invalid arguments for operation sql.select: key db: missing"},
      {"execute",
       {{"db", "sqlite:moods.db"}},
       "invalid arguments for operation sql.execute: key query: missing"},
      {"select",
       {{"db", "sqlite:moods.db"}, {"query", "SELECT 1"}, {"values", "a"}},
       "invalid arguments for operation sql.select: key values: expected an array"},
      {"close",
       {{"db", nullptr}},
       "invalid arguments for operation sql.close: key db: expected a string"},
  };
  for (const auto& c : cases) {
    Answer answer = call(c.operation, c.args);
    ASSERT_TRUE(answer.error) << c.args;
    EXPECT_EQ(answer.error->substr(0, c.expected.size()), c.expected) << *answer.error;
  }
}

TEST_F(SqlServiceTest, AnOpenFailsWithThePathServicesTextWhenThereIsNoSettingsDirectory) {
  ScopedVariable no_data_home("XDG_DATA_HOME", nullptr);
  ScopedVariable no_home("HOME", nullptr);
  auto expected = app_.paths().settings_dir();
  ASSERT_FALSE(expected.ok());

  Answer opened = call("open", {{"url", "sqlite:moods.db"}});
  ASSERT_TRUE(opened.error);
  EXPECT_EQ(*opened.error, expected.error().message);

  // A URL the service cannot serve is named as the fault, not the missing
  // settings directory it would never have needed.
  for (const char* url : {"", "moods.db", "postgres:moods"}) {
    Answer refused = call("open", {{"url", url}});
    ASSERT_TRUE(refused.error) << url;
    EXPECT_NE(refused.error->find("database URL \"" + std::string(url) + "\""), std::string::npos)
        << *refused.error;
  }
}

// The process's resident memory at its highest since the last reset, in
// bytes; -1 where the kernel does not keep it.
long long peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One huge value in a select is refused as SQLite makes it, or as it is
// measured for its answer, without the memory its JSON text would take; the
// next statement is answered at once. Prints what each took.
TEST_F(SqlServiceTest, AHugeValueIsRefusedBeforeItIsBuilt) {
  ASSERT_TRUE(call("open", {{"url", "sqlite:moods.db"}}).value);
  const std::string too_big =
      "database \"sqlite:moods.db\": string or blob too big: no value may be larger than "
      "33554432 bytes (32 MiB)";
  const std::string rows_too_large =
      "database \"sqlite:moods.db\": the rows are larger than 33554432 bytes (32 MiB)";
  struct Case {
    std::string query;
    std::optional<std::string> error;  // none: answered
  };
  const Case cases[] = {
      {"SELECT zeroblob(999999999)", too_big},
      {"SELECT CAST(zeroblob(300000000) AS TEXT)", too_big},
      {"SELECT printf('%.*c', 900000000, 'x')", too_big},
      // Under SQLite's limit, but each byte is two or more in the answer.
      {"SELECT zeroblob(20000000) AS v", rows_too_large},
      {"SELECT printf('%.*c', 33554000, char(1)) AS v", rows_too_large},
      // [{"v":"..."}]: the answer just at the bound.
      {"SELECT printf('%.*c', 33554422, 'x') AS v", std::nullopt},
  };
  std::string figures;
  for (const auto& c : cases) {
    reset_peak_resident();
    const long long before = peak_resident_bytes();
    const auto started = std::chrono::steady_clock::now();
    Answer answer = call("select", {{"db", "sqlite:moods.db"}, {"query", c.query}});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long long peak = peak_resident_bytes();
    if (c.error) {
      ASSERT_TRUE(answer.error) << c.query;
      EXPECT_EQ(*answer.error, *c.error) << c.query;
    } else {
      ASSERT_TRUE(answer.value) << c.query << ": " << answer.error.value_or("");
      ASSERT_EQ(answer.value->size(), 1u) << c.query;
      const Json& v = (*answer.value)[0]["v"];
      ASSERT_TRUE(v.is_string()) << c.query;
      EXPECT_EQ(v.get_ref<const std::string&>().size(), 33554422u) << c.query;
    }
    Answer next = call("execute", {{"db", "sqlite:moods.db"},
                                   {"query", "INSERT INTO entries VALUES (4, '2024-03-07')"}});
    ASSERT_TRUE(next.value) << c.query << ", then: " << next.error.value_or("");
    char line[256];
    std::snprintf(line, sizeof line, "\n  %-50s %6.2f s, peak memory +%lld MB", c.query.c_str(),
                  seconds, before < 0 ? -1 : (peak - before) / (1024 * 1024));
    figures += line;
  }
  std::printf("huge values in a select:%s\n", figures.c_str());
}

// A page may open only what was registered, by its exact text; any other
// URL, relative or absolute, is refused before a file is looked for.
TEST_F(SqlServiceTest, OpensOnlyTheUrlsRegisteredWithIt) {
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string absolute = "sqlite:" + (elsewhere / "registered.db").string();
  host::SqlService service({{absolute, {}}, {"sqlite:moods.db", {}}});
  const std::string refused[] = {
      "sqlite:other.db",
      "sqlite:./moods.db",
      "sqlite:" + (elsewhere / "other.db").string(),
      "sqlite:" + (elsewhere / "registered.db").string() + " ",
      "sqlite:" + (root_.path() / "com.fernwick.app" / "moods.db").string(),
  };
  for (const auto& url : refused) {
    auto sent = send_to(service, "open", {{"url", url}});
    Answer answer = wait(sent, "open");
    ASSERT_TRUE(answer.error) << url;
    EXPECT_EQ(*answer.error, "unregistered database URL " + Json(url).dump() +
                                 ": only the databases registered at start-up are served");
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(root_.path() / "com.fernwick.app" / "other.db"));

  auto sent = send_to(service, "open", {{"url", absolute}});
  Answer opened = wait(sent, "open");
  ASSERT_TRUE(opened.value) << opened.error.value_or("");
  EXPECT_EQ(*opened.value, absolute);
  EXPECT_TRUE(fs::is_regular_file(elsewhere / "registered.db"));
}

// Runs `query` on a plain connection of SQLite's own, with none of the
// service's bounds, and answers its single value as a row would carry it.
Json plain_sqlite_value(const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* statement = nullptr;
  Json value = "<not answered>";
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    if (text)
      value = std::string(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    else
      value = nullptr;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// The page's SQL is outside input. Each hostile statement is refused with
// its error or answered as SQLite answers it, within a second (the service's
// page call time limit is shortened to 0.3 s here), and the next statement
// is answered.
TEST_F(SqlServiceTest, HostileStatementsAreRefusedOrAnsweredAsSqliteDoesWithinASecond) {
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  host::SqlService service(
      {{"sqlite:moods.db",
        {{1, "create entries", "CREATE TABLE entries (mood INTEGER, day TEXT);",
          host::SchemaMigration::Kind::Up}}}},
      std::chrono::milliseconds(300));
  auto opened = send_to(service, "open", {{"url", "sqlite:moods.db"}});
  ASSERT_TRUE(wait(opened, "open").value);

  const std::string db = "database \"sqlite:moods.db\": ";
  const std::string too_big =
      db + "string or blob too big: no value may be larger than 33554432 bytes (32 MiB)";
  const std::string fts3_refused =
      db +
      "the function fts3_tokenizer is refused: it reads and sets the addresses of the "
      "program's code";
  const auto pragma_refused = [&](const std::string& name) {
    return db + "PRAGMA " + name +
           " is refused: statements may only read harmless settings, never set one";
  };
  std::string forty_just_under;
  for (int i = 0; i < 40; ++i) forty_just_under += "%.33554431c";
  std::string deep = "1";
  for (int i = 0; i < 101; ++i) deep += " + 1";
  std::string compound = "SELECT 1";
  for (int i = 0; i < 50; ++i) compound += " UNION SELECT 1";

  struct Case {
    std::string query;
    Json values;
    std::optional<std::string> error;  // none: answered with `rows`
    Json rows;
  };
  const Case cases[] = {
      // A pointer read, then one handed back and called through.
      {"SELECT hex(fts3_tokenizer('simple')) AS v", Json::array(), fts3_refused, {}},
      {"SELECT fts3_tokenizer('simple', $1) AS v", {"AAAAAAAA"}, fts3_refused, {}},
      {"CREATE VIRTUAL TABLE words USING fts3(tokenize=simple)", Json::array(), std::nullopt,
       Json::array()},
      {"INSERT INTO words VALUES ('still tokenized'); SELECT count(*) AS n FROM words WHERE "
       "words MATCH 'tokenized'",
       Json::array(), std::nullopt, Json::array({{{"n", 1}}})},
      // printf: the whole format's output, every form SQLite reads.
      {"SELECT printf('%.*c', -900000000, 'x') AS v", Json::array(), too_big, {}},
      {"SELECT printf('%n%.900000000c') AS v", Json::array(), too_big, {}},
      {"SELECT printf('%r%.900000000c', 1, 'x') AS v", Json::array(), too_big, {}},
      {"SELECT printf('" + forty_just_under + "', 'x') AS v", Json::array(), too_big, {}},
      {"SELECT format('%.2147483647c%.2147483647c') AS v", Json::array(), too_big, {}},
      {"SELECT printf('%*d', 2147483647, 1) AS v", Json::array(), too_big, {}},
      {"SELECT printf('a%.*lllcb', 900000000, 'x') AS v", Json::array(), std::nullopt,
       Json::array({{{"v", "a"}}})},
      {"SELECT printf('%.*c', 4294967298, 'x') AS v", Json::array(), std::nullopt,
       Json::array({{{"v", "xx"}}})},
      {"SELECT printf('%.*c|%*d|', -2147483648, 'x', -2147483648, 7) AS v", Json::array(),
       std::nullopt, Json::array({{{"v", "x|7|"}}})},
      // Settings: none that sets anything, nor the ones that reach past the file.
      {"PRAGMA temp_store_directory = '" + elsewhere.string() + "'",
       Json::array(),
       pragma_refused("temp_store_directory"),
       {}},
      {"PRAGMA data_store_directory = '" + elsewhere.string() + "'",
       Json::array(),
       pragma_refused("data_store_directory"),
       {}},
      {"PRAGMA journal_mode = DELETE", Json::array(), pragma_refused("journal_mode"), {}},
      {"SELECT * FROM pragma_journal_mode", Json::array(), pragma_refused("journal_mode"), {}},
      {"PRAGMA main.synchronous = OFF", Json::array(), pragma_refused("synchronous"), {}},
      {"PRAGMA locking_mode = EXCLUSIVE", Json::array(), pragma_refused("locking_mode"), {}},
      {"PRAGMA mmap_size = 1000000", Json::array(), pragma_refused("mmap_size"), {}},
      {"PRAGMA writable_schema = ON", Json::array(), pragma_refused("writable_schema"), {}},
      {"PRAGMA USER_VERSION = 7", Json::array(), pragma_refused("USER_VERSION"), {}},
      {"PRAGMA cache_size = 1", Json::array(), pragma_refused("cache_size"), {}},
      {"PRAGMA no_such_pragma", Json::array(), pragma_refused("no_such_pragma"), {}},
      {"PRAGMA user_version", Json::array(), std::nullopt, Json::array({{{"user_version", 0}}})},
      {"SELECT name FROM pragma_table_info('entries') ORDER BY cid", Json::array(), std::nullopt,
       Json::array({{{"name", "mood"}}, {{"name", "day"}}})},
      {"ATTACH DATABASE '" + (elsewhere / "a.db").string() + "' AS a",
       Json::array(),
       db + "ATTACH, DETACH and VACUUM are refused: statements reach only the database that "
            "was opened",
       {}},
      // Lowered limits answer with SQLite's own errors.
      {"SELECT 'abc' LIKE $1 AS v",
       {std::string(101, '%')},
       db + "LIKE or GLOB pattern too complex",
       {}},
      {"SELECT 'abc' LIKE $1 AS v",
       {std::string(100, '%')},
       std::nullopt,
       Json::array({{{"v", 1}}})},
      {"SELECT " + deep + " AS v",
       Json::array(),
       db + "Expression tree is too large (maximum depth 100)",
       {}},
      {compound, Json::array(), db + "too many terms in compound SELECT", {}},
      // A statement that never ends stops at the time limit.
      {"WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT count(*) FROM r",
       Json::array(),
       db + "the statement ran longer than 0.3 s and was stopped",
       {}},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto sent = send_to(service, "select",
                        {{"db", "sqlite:moods.db"}, {"query", c.query}, {"values", c.values}});
    Answer answer = wait(sent, c.query);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.query;
    if (c.error) {
      EXPECT_EQ(answer.error.value_or("<answered>"), *c.error) << c.query.substr(0, 200);
    } else {
      ASSERT_TRUE(answer.value) << c.query << ": " << answer.error.value_or("");
      EXPECT_EQ(*answer.value, c.rows) << c.query;
    }
    auto next = send_to(
        service, "execute",
        {{"db", "sqlite:moods.db"}, {"query", "INSERT INTO entries VALUES (4, '2024-03-07')"}});
    Answer stored = wait(next, "the statement after");
    ASSERT_TRUE(stored.value) << c.query << ", then: " << stored.error.value_or("");
  }
  // No setting of the process changed: SQLite's temporary folder is its own.
  EXPECT_EQ(sqlite3_temp_directory, nullptr);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A row of twenty values of 30 MB, each under the value bound, needs more
// heap than SQLite may hold in the process: it fails, and the next
// statement is answered.
TEST_F(SqlServiceTest, AStatementPastSqlitesHeapBoundFailsAndTheNextIsAnswered) {
  ASSERT_TRUE(call("open", {{"url", "sqlite:moods.db"}}).value);
  std::string wide_row = "SELECT 1";
  for (int i = 0; i < 20; ++i) wide_row += ", zeroblob(30000000) || x'' AS v" + std::to_string(i);
  // Half a gigabyte is filled before the bound is met: a slow machine may
  // take its time.
  auto sent = send("select", {{"db", "sqlite:moods.db"}, {"query", wide_row}});
  Answer refused = wait(sent, "the wide row", std::chrono::seconds(90));
  EXPECT_EQ(refused.error.value_or("<answered>"), "database \"sqlite:moods.db\": out of memory");
  Answer next = call("select", {{"db", "sqlite:moods.db"}, {"query", "SELECT 'here' AS v"}});
  ASSERT_TRUE(next.value) << next.error.value_or("");
  EXPECT_EQ(*next.value, Json::array({{{"v", "here"}}}));
}

// printf's ordinary forms answer what SQLite's own printf answers.
TEST_F(SqlServiceTest, PrintfAnswersWhatSqlitesOwnAnswers) {
  ASSERT_TRUE(call("open", {{"url", "sqlite:moods.db"}}).value);
  const std::string queries[] = {
      "SELECT printf('%d|%5d|%-5d|%05d|%+d|% d|%,d', 42, 42, 42, 42, 42, 42, 1234567) AS v",
      "SELECT printf('%5.2f|%.3e|%g|%10.4G', 3.14159, 31415.9, 0.0001, 2.5) AS v",
      "SELECT printf('%q|%Q|%Q|%w', 'it''s', 'it''s', NULL, 'a\"b') AS v",
      "SELECT printf('%!.3s|%.3s|%!5s|%-5s|', 'h\u00e9llo', 'h\u00e9llo', '\u00e9', 'ab') AS v",
      "SELECT printf('%*d|%-*d|%*.*f|%.*s', 6, 7, 6, 7, 8, 2, 1.5, 2, 'abcdef') AS v",
      "SELECT printf('%d %s %f %c|', 1) AS v",
      "SELECT printf('%s|%d|%f|%c|', NULL, NULL, NULL, NULL) AS v",
      "SELECT printf(NULL, 1) AS v",
      "SELECT printf('') AS v",
      "SELECT printf('%x|%X|%o|%#x|%r|%r|%p', 255, 255, 8, 255, 1, 22, 255) AS v",
      "SELECT printf('%.5c|%-4.2c|%3c|%%|%5%%', 'x', 'y', 'z') AS v",
      "SELECT format('%lld|%lli|%llx', 9007199254740993, -3, 255) AS v",
      "SELECT printf('%n%s%T%s', 'a', 'b') AS v",
      "SELECT printf('%.20f|%!.20g|%.0f', 0.1, 0.1, 2.5) AS v",
      "SELECT printf(5) AS v",
  };
  for (const auto& query : queries) {
    Answer answer = call("select", {{"db", "sqlite:moods.db"}, {"query", query}});
    ASSERT_TRUE(answer.value) << query << ": " << answer.error.value_or("");
    EXPECT_EQ(*answer.value, Json::array({{{"v", plain_sqlite_value(query)}}})) << query;
  }
}

// A temporary table larger than SQLite's page cache spills to a temporary
// file, which SQLite still makes where it always does, the page having
// been refused another folder for it.
TEST_F(SqlServiceTest, ATemporaryTableThatSpillsIsStillMade) {
  ASSERT_TRUE(call("open", {{"url", "sqlite:moods.db"}}).value);
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  Answer refused =
      call("execute", {{"db", "sqlite:moods.db"},
                       {"query", "PRAGMA temp_store_directory = '" + elsewhere.string() + "'"}});
  ASSERT_TRUE(refused.error);
  Answer made =
      call("select",
           {{"db", "sqlite:moods.db"},
            {"query",
             "CREATE TEMP TABLE spilled AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
             "FROM n WHERE i < 20000) SELECT i, randomblob(1000) AS b FROM n;"
             "SELECT count(*) AS n, sum(length(b)) AS bytes FROM spilled"}});
  ASSERT_TRUE(made.value) << made.error.value_or("");
  EXPECT_EQ(*made.value, Json::array({{{"n", 20000}, {"bytes", 20000000}}}));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(sqlite3_temp_directory, nullptr);
}

// Gives every SQLite connection opened while it lives the SQL function
// long_call(), which holds its statement inside one call (where no
// interrupt reaches) until released, or five seconds have passed.
class LongCall {
 public:
  LongCall() {
    current_ = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&add_function));
  }
  ~LongCall() {
    release();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&add_function));
  }
  LongCall(const LongCall&) = delete;
  LongCall& operator=(const LongCall&) = delete;

  bool wait_until_started() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  static int add_function(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "long_call", 0, SQLITE_UTF8, nullptr, &hold, nullptr,
                                   nullptr);
  }
  static void hold(sqlite3_context* context, int, sqlite3_value**) {
    // The function outlives no test: the test waits for the call's answer.
    LongCall& self = *current_;
    std::unique_lock lock(self.mutex_);
    self.started_ = true;
    self.changed_.notify_all();
    self.changed_.wait_for(lock, std::chrono::seconds(5), [&] { return self.released_; });
    sqlite3_result_int(context, 1);
  }

  static inline LongCall* current_ = nullptr;
  std::mutex mutex_;  // guards started_ and released_
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

// Quitting (the service going) waits for no single call that runs long
// inside SQLite: it is gone at once, and the call, left behind, still ends
// and answers.
TEST_F(SqlServiceTest, QuittingDuringOneLongCallDoesNotWaitForIt) {
  LongCall long_call;
  auto service =
      std::make_unique<host::SqlService>(host::SqlService::Databases{{"sqlite:moods.db", {}}});
  auto opened = send_to(*service, "open", {{"url", "sqlite:moods.db"}});
  ASSERT_TRUE(wait(opened, "open").value);
  auto running = send_to(*service, "select",
                         {{"db", "sqlite:moods.db"}, {"query", "SELECT long_call() AS v"}});
  auto queued = send_to(*service, "select", {{"db", "sqlite:moods.db"}, {"query", "SELECT 1"}});
  ASSERT_TRUE(long_call.wait_until_started());

  const auto quit = std::chrono::steady_clock::now();
  service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(1));

  long_call.release();
  EXPECT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A statement still queued at the quit is dropped, and its page hears so.
  EXPECT_EQ(queued.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(SqlServiceTest, LeavesOperationsItDoesNotHaveToTheHost) {
  host::ServiceCall call;
  call.service = "sql";
  call.operation = "load";
  call.args = {{"url", "sqlite:moods.db"}};
  call.responder = std::make_shared<PromiseResponder>();
  EXPECT_FALSE(service_.handle(app_, call));
  EXPECT_EQ(service_.name(), "sql");
}

}  // namespace
