/*
 * Tests SqlDatabases, which opens SQLite files named by "sqlite:<path>" URLs relative to a
 * settings directory and runs the schema migrations registered for a URL on its first open. After
 * that it answers select, select_text, execute, close and interrupt_all calls by that URL. Each
 * applied step is recorded in _schema_migrations with a 48-byte checksum, and a record that
 * disagrees with the registered list stops the open. RawDb is a separate connection to the same
 * file, used to read the file and tamper with it from outside. The later tests cover value
 * binding, JSON answers, size and nesting bounds, the printf floor and refused statements.
 */
#include "host/core/sql/sql_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "host/core/json_args.h"
#include "host/core/sql/sql_printf.h"
#include "tests/support/raw_db.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/sql_calls.h"

namespace {

namespace fs = std::filesystem;
using host::SchemaMigration;
using host::SqlDatabases;
using Json = nlohmann::json;

// A connection of its own, beside the one under test, to look at and change
// the file the way another program would.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  // Each byte becomes two lowercase hex digits, so {0x0a, 0xff} gives "0aff". digits holds the two
  // characters plus the null that snprintf writes.
  std::string text;
  char digits[3];
  for (auto byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// Builds an Up step whose description is "step <version>", the text the record checks read back.
SchemaMigration up(std::int64_t version, std::string sql) {
  return {version, "step " + std::to_string(version), std::move(sql), SchemaMigration::Kind::Up};
}

// Three independent steps. Tests register a prefix of this list to stand for a shorter list
// applied by an earlier run.
const std::vector<SchemaMigration> kThreeTables = {
    up(1, "CREATE TABLE one (x);"),
    up(2, "CREATE TABLE two (x);"),
    up(3, "CREATE TABLE three (x);"),
};

// Each test gets its own scratch folder and manager. The manager creates settings on open; tests
// that need the folder first create it themselves.
class SqlDatabaseTest : public ::testing::Test {
 protected:
  fs::path settings() const { return dir_.path() / "settings"; }
  fs::path file(const std::string& name = "test.db") const { return settings() / name; }

  // Opens `url` in a run of its own (a fresh manager) with `steps` registered.
  host::Result<std::string> open_in_new_run(const std::string& url,
                                            std::vector<SchemaMigration> steps) {
    // A local SqlDatabases starts with an empty registry and no record of earlier opens, so each
    // call acts as a separate program run, while the file and its records remain on disk.
    SqlDatabases databases;
    databases.migrations().add(url, std::move(steps));
    return databases.open(url, settings());
  }

  test_support::ScratchFolder dir_{"sql-database-test"};
  SqlDatabases databases_;
};

// migration_checksum yields 48 bytes, shown as 96 hex digits; the empty text still gets a
// full-length digest.
TEST(MigrationChecksum, IsSha384OfTheText) {
  EXPECT_EQ(hex(host::migration_checksum("abc")),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
            "8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(hex(host::migration_checksum("")),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
            "274edebfe76f65fbd51ad2f14898b95b");
}

// A second add for the same URL replaces the list rather than appending to it, so only version 2
// is left. take hands the list out once and then answers nothing, just as it does for a URL never
// added.
TEST(MigrationRegistry, RegisteringAgainReplacesAndTakingRemoves) {
  host::MigrationRegistry registry;
  registry.add("sqlite:a.db", {up(1, "first")});
  registry.add("sqlite:a.db", {up(2, "second")});

  auto taken = registry.take("sqlite:a.db");
  ASSERT_TRUE(taken.has_value());
  ASSERT_EQ(taken->size(), 1u);
  EXPECT_EQ(taken->front().version, 2);
  EXPECT_FALSE(registry.take("sqlite:a.db").has_value());
  EXPECT_FALSE(registry.take("sqlite:other.db").has_value());
}

TEST_F(SqlDatabaseTest, RefusesUrlsItDoesNotServe) {
  struct Case {
    std::string url;
    std::string expected;
  };
  // Only the exact lowercase prefix "sqlite:" is served, and each refusal quotes the URL, even the
  // empty one as "".
  const Case cases[] = {
      {"", "\"\""},
      {"moods.db", "\"moods.db\""},
      {"postgres:moods.db", "\"postgres:moods.db\""},
      {"SQLITE:moods.db", "\"SQLITE:moods.db\""},
  };
  for (const auto& c : cases) {
    auto opened = databases_.open(c.url, settings());
    ASSERT_FALSE(opened.ok()) << c.url;
    EXPECT_NE(opened.error().message.find(c.expected), std::string::npos)
        << c.url << " -> " << opened.error().message;
  }
  // A refused URL leaves the settings directory absent or empty: no file is made.
  EXPECT_FALSE(fs::exists(settings()) && !fs::is_empty(settings()));
}

TEST_F(SqlDatabaseTest, JoinsThePathOntoTheSettingsDirectory) {
  const fs::path elsewhere = dir_.path() / "elsewhere.db";
  struct Case {
    std::string url;
    fs::path expected;
  };
  // The text after the first colon is joined onto the settings directory. An absolute path
  // replaces it instead, as std::filesystem's operator/ does.
  const Case cases[] = {
      {"sqlite:moods.db", settings() / "moods.db"},
      {"sqlite:a:b.db", settings() / "a:b.db"},  // split at the first colon only
      {"sqlite:" + elsewhere.string(), elsewhere},
  };
  for (const auto& c : cases) {
    auto opened = databases_.open(c.url, settings());
    ASSERT_TRUE(opened.ok()) << c.url << ": " << opened.error().message;
    // On success the handle returned is the URL text itself, which later calls use to name the
    // connection.
    EXPECT_EQ(*opened, c.url);
    EXPECT_TRUE(fs::is_regular_file(c.expected)) << c.url;
  }
}

TEST_F(SqlDatabaseTest, APathSqliteCannotOpenFailsWithItsMessage) {
  // "sqlite:" names the settings directory itself, and the other URL names a file under folders
  // that do not exist. Either way SQLite's own message is kept, and no handle is left to select
  // on.
  for (const std::string url : {"sqlite:", "sqlite:no/such/folder/x.db"}) {
    auto opened = databases_.open(url, settings());
    ASSERT_FALSE(opened.ok()) << url;
    EXPECT_NE(opened.error().message.find("\"" + url + "\""), std::string::npos)
        << opened.error().message;
    EXPECT_NE(opened.error().message.find("unable to open database file"), std::string::npos)
        << opened.error().message;
    EXPECT_FALSE(databases_.select(url, "SELECT 1", Json::array()).ok());
  }
}

// create_directories also makes a/ and a/b/. The database path is absolute, so the folder is made
// even though no file goes into it.
TEST_F(SqlDatabaseTest, CreatesTheSettingsDirectoryWithItsParents) {
  const fs::path nested = dir_.path() / "a" / "b" / "settings";
  const fs::path absolute = dir_.path() / "absolute.db";
  ASSERT_TRUE(databases_.open("sqlite:" + absolute.string(), nested).ok());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(fs::is_regular_file(absolute));
}

TEST_F(SqlDatabaseTest, FailsWhenTheSettingsDirectoryCannotBeCreated) {
  const fs::path blocker = dir_.path() / "blocker";
  {
    // A plain file where a parent folder should be makes creating any directory beneath it fail.
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
  }
  auto opened = databases_.open("sqlite:x.db", blocker / "settings");
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().message.find("settings directory"), std::string::npos);
}

// Only a file the manager creates is switched to WAL. A file made beforehand by RawDb keeps
// SQLite's default rollback journal mode, delete.
TEST_F(SqlDatabaseTest, ANewFileIsWalAndAnExistingOneKeepsItsMode) {
  ASSERT_TRUE(databases_.open("sqlite:new.db", settings()).ok());
  EXPECT_EQ(RawDb(file("new.db")).value("PRAGMA journal_mode"), "wal");

  // The folder must exist before RawDb can create old.db in it.
  fs::create_directories(settings());
  {
    RawDb old(file("old.db"));
    old.exec("CREATE TABLE kept (x)");
  }
  ASSERT_TRUE(databases_.open("sqlite:old.db", settings()).ok());
  EXPECT_EQ(RawDb(file("old.db")).value("PRAGMA journal_mode"), "delete");
}

TEST_F(SqlDatabaseTest, FirstOpenAppliesAndRecordsEveryStepInOrder) {
  ASSERT_TRUE(open_in_new_run("sqlite:test.db", kThreeTables).ok());

  RawDb raw(file());
  // Each record reads as version, description, success flag and checksum length; 48 is the
  // checksum's size in bytes (384 / 8).
  EXPECT_EQ(raw.column("SELECT version || ' ' || description || ' ' || success || ' ' ||"
                       " length(checksum) FROM _schema_migrations ORDER BY version"),
            (std::vector<std::string>{"1 step 1 1 48", "2 step 2 1 48", "3 step 3 1 48"}));
  // The stored checksum must be the digest of that step's exact SQL text.
  for (const auto& step : kThreeTables) {
    EXPECT_EQ(raw.value("SELECT lower(hex(checksum)) FROM _schema_migrations WHERE version = " +
                        std::to_string(step.version)),
              hex(host::migration_checksum(step.sql)));
  }
  // Measured after the commit, so no row keeps the placeholder -1.
  EXPECT_EQ(raw.value("SELECT count(*) FROM _schema_migrations WHERE execution_time < 0"), "0");
  EXPECT_EQ(raw.value("SELECT count(*) FROM _schema_migrations WHERE installed_on IS NULL"), "0");
  // _schema_migrations sorts first because '_' comes before lowercase letters in byte order.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"_schema_migrations", "one", "three", "two"}));
}

TEST_F(SqlDatabaseTest, DownStepsAreNeitherRunNorRecorded) {
  // Version 2 is a Down step, so its DROP never runs: table one survives and only version 1 is
  // recorded.
  std::vector<SchemaMigration> steps = {
      up(1, "CREATE TABLE one (x);"), {2, "drop", "DROP TABLE one;", SchemaMigration::Kind::Down}};
  ASSERT_TRUE(open_in_new_run("sqlite:test.db", steps).ok());
  RawDb raw(file());
  EXPECT_EQ(raw.column("SELECT version FROM _schema_migrations"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_schema WHERE name = 'one'"), "1");
}

TEST_F(SqlDatabaseTest, AFailingStepIsRolledBackAndEarlierStepsStay) {
  // Step 2 creates a table and then fails. The rollback must remove half as well, and step 3 must
  // not run after the failure.
  std::vector<SchemaMigration> steps = {
      up(1, "CREATE TABLE one (x);"),
      up(2, "CREATE TABLE half (x); INSERT INTO missing VALUES (1);"),
      up(3, "CREATE TABLE three (x);"),
  };
  auto opened = open_in_new_run("sqlite:test.db", steps);
  ASSERT_FALSE(opened.ok());
  // The error names the failing version and carries SQLite's own message.
  EXPECT_NE(opened.error().message.find("migration 2"), std::string::npos)
      << opened.error().message;
  EXPECT_NE(opened.error().message.find("no such table: missing"), std::string::npos)
      << opened.error().message;

  RawDb raw(file());
  EXPECT_EQ(raw.column("SELECT version FROM _schema_migrations"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"_schema_migrations", "one"}));
}

TEST_F(SqlDatabaseTest, RefusesARecordThatDoesNotMatchTheList) {
  struct Case {
    std::string name;
    std::string tamper;
    std::string expected;
  };
  // Each tamper leaves a record that disagrees with the list: a replaced checksum, a version the
  // list lacks, or a success flag of 0.
  const Case cases[] = {
      {"changed checksum",
       "UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 1",
       "migration 1 was changed"},
      {"unknown version",
       "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time)"
       " VALUES (7, 'gone', 1, zeroblob(48), 0)",
       "migration 7"},
      {"failed step", "UPDATE _schema_migrations SET success = 0 WHERE version = 1",
       "migration 1 is recorded as failed"},
  };
  for (const auto& c : cases) {
    // Each case gets its own file, named by the first word of the case name: changed.db,
    // unknown.db and failed.db.
    const std::string name = c.name.substr(0, c.name.find(' ')) + ".db";
    const std::string url = "sqlite:" + name;
    // A first run registers only version 1, so the file holds one record before it is tampered
    // with.
    ASSERT_TRUE(open_in_new_run(url, {kThreeTables[0]}).ok()) << c.name;
    RawDb(file(name)).exec(c.tamper);
    // The records are captured here so the refused open can be shown to change none of them.
    const auto before = RawDb(file(name))
                            .column(
                                "SELECT version || success || hex(checksum) || execution_time FROM "
                                "_schema_migrations");

    auto opened = open_in_new_run(url, kThreeTables);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_NE(opened.error().message.find(c.expected), std::string::npos)
        << c.name << " -> " << opened.error().message;

    RawDb raw(file(name));
    EXPECT_EQ(raw.column("SELECT version || success || hex(checksum) || execution_time"
                         " FROM _schema_migrations"),
              before)
        << c.name;
    // Versions 2 and 3 are never applied, because the records are checked before any step runs.
    EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_schema WHERE name IN ('two', 'three')"), "0")
        << c.name;
  }
}

TEST_F(SqlDatabaseTest, OnlyTheFirstOpenOfAUrlInARunMigrates) {
  // Step 1 uses IF NOT EXISTS so that it can run again in the later run without failing.
  const std::vector<SchemaMigration> steps = {
      up(1, "CREATE TABLE IF NOT EXISTS runs (x);"),
      up(2, "INSERT INTO runs VALUES (1);"),
  };
  databases_.migrations().add("sqlite:test.db", steps);
  ASSERT_TRUE(databases_.open("sqlite:test.db", settings()).ok());
  // With the records gone, any migration on the next open would run both steps again and add a row
  // to runs.
  RawDb(file()).exec("DELETE FROM _schema_migrations");

  ASSERT_TRUE(databases_.open("sqlite:test.db", settings()).ok());
  EXPECT_EQ(RawDb(file()).value("SELECT count(*) FROM runs"), "1");
  EXPECT_EQ(RawDb(file()).value("SELECT count(*) FROM _schema_migrations"), "0");

  // A new run migrates again, which shows the reopen above really skipped it.
  ASSERT_TRUE(open_in_new_run("sqlite:test.db", steps).ok());
  // The new run finds no records and applies both steps again, which adds the second row.
  EXPECT_EQ(RawDb(file()).value("SELECT count(*) FROM runs"), "2");
}

TEST_F(SqlDatabaseTest, AnOpenThatFailsBeforeMigratingLeavesTheStepsForTheNext) {
  databases_.migrations().add("sqlite:test.db", {kThreeTables[0]});
  // A folder where the file should be: SQLite cannot open it.
  fs::create_directories(file());
  ASSERT_FALSE(databases_.open("sqlite:test.db", settings()).ok());
  // Removing the empty folder lets the next open succeed. Table one then appears only if the
  // failed open left the steps registered.
  fs::remove(file());

  ASSERT_TRUE(databases_.open("sqlite:test.db", settings()).ok());
  EXPECT_EQ(RawDb(file()).value("SELECT count(*) FROM sqlite_schema WHERE name = 'one'"), "1");
}

// A first open that fails while a step runs (here the file is locked by
// another program) applies none, or some, and must leave them all for the
// next open in the same run, as one that fails before migrating does.
TEST_F(SqlDatabaseTest, AnOpenThatFailsWhileMigratingLeavesTheStepsForTheNext) {
  fs::create_directories(settings());
  // A table made before the manager opens the file must survive the migration, next to the new
  // tables.
  RawDb(file()).exec("CREATE TABLE kept (x)");
  databases_.migrations().add("sqlite:test.db", kThreeTables);
  {
    RawDb other_program(file());
    // An exclusive transaction on another connection keeps the manager from writing, so its open
    // fails with SQLite's lock message.
    other_program.exec("BEGIN EXCLUSIVE");
    auto opened = databases_.open("sqlite:test.db", settings());
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message.find("database is locked"), std::string::npos)
        << opened.error().message;
  }

  // other_program ended with the block, and the same manager now applies all three steps.
  ASSERT_TRUE(databases_.open("sqlite:test.db", settings()).ok());
  EXPECT_EQ(
      RawDb(file()).column("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
      (std::vector<std::string>{"_schema_migrations", "kept", "one", "three", "two"}));
}

// Gives every SQLite connection opened while it lives the SQL function
// migration_started(), which opens the latch and answers 1, so a test knows
// when a migration step has begun on another thread.
class MigrationStartedSignal {
 public:
  MigrationStartedSignal() {
    // The callback is a plain function with no user data, so it reaches the latch and the flag
    // through statics. Only one instance may live at a time, and the constructor resets the flag
    // for it.
    latch_ = &started_;
    opened_ = false;
    // sqlite3_auto_extension runs add_function on every connection opened afterwards in the
    // process, the manager's included. The destructor cancels it so that later tests do not get
    // the function.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&add_function));
  }
  ~MigrationStartedSignal() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&add_function));
    latch_ = nullptr;
  }
  MigrationStartedSignal(const MigrationStartedSignal&) = delete;
  MigrationStartedSignal& operator=(const MigrationStartedSignal&) = delete;

  void wait() { started_.wait(); }

 private:
  static int add_function(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "migration_started", 0, SQLITE_UTF8, nullptr, &signal,
                                   nullptr, nullptr);
  }
  static void signal(sqlite3_context* context, int, sqlite3_value**) {
    // exchange lets only the first call count down. The latch starts at 1, and counting a
    // std::latch below zero is undefined.
    if (!opened_.exchange(true)) latch_->count_down();
    sqlite3_result_int(context, 1);
  }

  std::latch started_{1};
  static inline std::latch* latch_ = nullptr;
  static inline std::atomic<bool> opened_ = false;
};

TEST_F(SqlDatabaseTest, ASecondOpenWaitsForTheFirstOpensMigration) {
  // The step signals once it runs, and goes on long enough that the second
  // open surely starts before it ends.
  MigrationStartedSignal migrating;
  // The recursive query counts from the 1 that migration_started() returns up to 3000000. The
  // table therefore holds one row with n = 3000000, and the step runs long enough to overlap the
  // second open.
  databases_.migrations().add(
      "sqlite:test.db",
      {up(1,
          "CREATE TABLE slow AS WITH RECURSIVE c(x) AS (SELECT migration_started() UNION ALL"
          " SELECT x + 1 FROM c WHERE x < 3000000) SELECT count(*) AS n FROM c;")});
  // The first open runs on another thread, and wait() returns only once its migration step has
  // started.
  auto first =
      std::async(std::launch::async, [&] { return databases_.open("sqlite:test.db", settings()); });
  migrating.wait();

  // The second open must wait for the first open's migration to end: table slow exists only after
  // the step has committed, and the select below reads it.
  auto second = databases_.open("sqlite:test.db", settings());
  ASSERT_TRUE(second.ok()) << second.error().message;
  auto rows = databases_.select("sqlite:test.db", "SELECT n FROM slow", Json::array());
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  EXPECT_EQ(*rows, (Json::array({{{"n", 3000000}}})));
  ASSERT_TRUE(first.get().ok());
}

TEST_F(SqlDatabaseTest, MigrationsAreKeyedByTheExactUrlText) {
  databases_.migrations().add("sqlite:test.db", {kThreeTables[0]});
  // "sqlite:./test.db" opens the same file but is a different key, so nothing is migrated. The
  // exact registered text migrates on its own first open.
  ASSERT_TRUE(databases_.open("sqlite:./test.db", settings()).ok());
  EXPECT_EQ(RawDb(file()).value("SELECT count(*) FROM sqlite_schema WHERE name = 'one'"), "0");
  ASSERT_TRUE(databases_.open("sqlite:test.db", settings()).ok());
  EXPECT_EQ(RawDb(file()).value("SELECT count(*) FROM sqlite_schema WHERE name = 'one'"), "1");
}

// Every test here starts with kUrl already open through the fixture's manager.
class OpenDatabaseTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    auto opened = databases_.open(kUrl, settings());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }
  // Shorthands for select and execute on kUrl, with no values unless some are given.
  Json select(const std::string& query, const Json& values = Json::array()) {
    return select_rows(databases_, kUrl, query, values);
  }
  Json execute(const std::string& query, const Json& values = Json::array()) {
    return execute_statement(databases_, kUrl, query, values);
  }
  static constexpr const char* kUrl = "sqlite:test.db";
};

TEST_F(OpenDatabaseTest, BindsEachJsonTypeAsDocumented) {
  struct Case {
    Json value;
    std::string stored_type;
    Json read_back;
  };
  // Each value is bound to $1 and read back with the type SQLite stored. Integers and doubles
  // alike become real, booleans become 1 or 0, and arrays and objects become their compact JSON
  // text.
  const Case cases[] = {
      {"tuesday", "text", "tuesday"},
      {3, "real", 3.0},  // numbers travel as doubles
      {2.5, "real", 2.5},
      {nullptr, "null", nullptr},
      {true, "integer", 1},
      {false, "integer", 0},
      {Json::array({1, "a"}), "text", "[1,\"a\"]"},
      {Json{{"k", 1}}, "text", "{\"k\":1}"},
  };
  for (const auto& c : cases) {
    Json rows = select("SELECT $1 AS v, typeof($1) AS t", Json::array({c.value}));
    ASSERT_EQ(rows.size(), 1u) << c.value;
    EXPECT_EQ(rows[0]["t"], c.stored_type) << c.value;
    EXPECT_EQ(rows[0]["v"], c.read_back) << c.value;
    // Types are compared as well, since 3 and 3.0 can compare equal as JSON while differing in
    // type.
    EXPECT_EQ(rows[0]["v"].type(), c.read_back.type()) << c.value;
  }
}

// A page script can send any JSON; binding one nested 100,000 deep used to
// overflow the worker's stack while writing its text.
TEST_F(OpenDatabaseTest, AValueNestedTooDeepIsRefusedAndTheConnectionStaysUsable) {
  // nested(d) starts from [] and wraps it d - 1 times, giving d levels. nested(64) therefore dumps
  // as 63 '[', then [], then 63 ']'.
  auto nested = [](int depth) {
    Json value = Json::array();
    for (int i = 1; i < depth; ++i) value = Json::array({std::move(value)});
    return value;
  };
  EXPECT_EQ(select("SELECT $1 AS v", Json::array({nested(64)}))[0]["v"],
            std::string(63, '[') + "[]" + std::string(63, ']'));

  for (int depth : {65, 100000}) {
    // The deep value is the second one, so the message must name $2 and not blame the shallow
    // first value.
    auto refused = databases_.select(kUrl, "SELECT $1, $2", Json::array({"x", nested(depth)}));
    ASSERT_FALSE(refused.ok()) << depth;
    EXPECT_EQ(refused.error().message,
              "database \"sqlite:test.db\": the value of $2 is nested deeper than 64 levels");
  }
  EXPECT_EQ(select("SELECT $1 AS v", Json::array({"still here"}))[0]["v"], "still here");
}

TEST_F(OpenDatabaseTest, AnIntegralDoubleInAnIntegerColumnIsStoredAsAnInteger) {
  execute("CREATE TABLE n (i INTEGER)");
  // Column affinity INTEGER turns the bound 4.0 into the integer 4 but leaves 4.5 as a real.
  execute("INSERT INTO n VALUES ($1), ($2)", Json::array({4, 4.5}));
  Json rows = select("SELECT i, typeof(i) AS t FROM n ORDER BY i");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["t"], "integer");
  EXPECT_TRUE(rows[0]["i"].is_number_integer());
  EXPECT_EQ(rows[0]["i"], 4);
  EXPECT_EQ(rows[1]["t"], "real");
  EXPECT_EQ(rows[1]["i"], 4.5);
}

TEST_F(OpenDatabaseTest, RowValuesFollowTheirStoredType) {
  // Blobs come back as arrays of byte values, and an empty blob as an empty array; integers and
  // reals keep distinct JSON number types.
  Json rows = select("SELECT 7 AS i, 0.25 AS r, 'x' AS t, NULL AS n, x'00ff10' AS b, x'' AS e");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Json{{"i", 7},
                           {"r", 0.25},
                           {"t", "x"},
                           {"n", nullptr},
                           {"b", Json::array({0, 255, 16})},
                           {"e", Json::array()}}));
  EXPECT_TRUE(rows[0]["i"].is_number_integer());
  EXPECT_TRUE(rows[0]["r"].is_number_float());
}

TEST_F(OpenDatabaseTest, TheRowsTextIsTheJsonOfTheRowObjects) {
  // Members by name, a shared name holding its later column, every stored
  // type, text that is not UTF-8 mended, and the rows of every statement.
  const auto text = databases_.select_text(
      kUrl,
      "SELECT 2 AS b, -7 AS a, 0.1 AS r, 'caf\u00e9 \"q\"' AS t, NULL AS n, x'01ff' AS x, "
      "CAST(x'ff' AS TEXT) AS bad, 1 AS a;"
      "SELECT 1e999 AS inf; SELECT 1 AS none WHERE 0;",
      Json::array());
  ASSERT_TRUE(text.ok()) << text.error().message;
  // Members appear sorted by name. The second column named a (value 1) replaces the first, the
  // blob becomes [1,255], the infinite real becomes null, and the empty third statement adds no
  // row.
  EXPECT_EQ(*text,
            "[{\"a\":1,\"b\":2,\"bad\":\"\xEF\xBF\xBD\",\"n\":null,\"r\":0.1,"
            "\"t\":\"caf\u00e9 \\\"q\\\"\",\"x\":[1,255]},{\"inf\":null}]");
  // A query with no rows answers the text of an empty array.
  EXPECT_EQ(*databases_.select_text(kUrl, "SELECT 1 WHERE 0", Json::array()), "[]");
}

TEST_F(OpenDatabaseTest, AValueNestedTooDeepIsRefusedBeforeItIsBound) {
  // This nested(l) wraps the number 1 in l arrays. nested(64) is 64 levels deep and is accepted,
  // while 100000 levels are refused before binding.
  auto nested = [](int levels) {
    Json value = 1;
    for (int i = 0; i < levels; ++i) value = Json::array({std::move(value)});
    return value;
  };
  const auto deep = databases_.select(kUrl, "SELECT $1 AS v", Json::array({nested(100000)}));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message,
            "database \"sqlite:test.db\": the value of $1 is nested deeper than 64 levels");

  const auto shallow = databases_.select(kUrl, "SELECT $1 AS v", Json::array({nested(64)}));
  ASSERT_TRUE(shallow.ok()) << shallow.error().message;
  // A value within the bound is bound as its JSON text, the same text that dump() gives.
  EXPECT_EQ((*shallow)[0]["v"], nested(64).dump());
}

TEST_F(OpenDatabaseTest, AnAnswerLongerThanAPageMaySendIsRefusedAndNothingIsKept) {
  constexpr std::size_t kBound = host::json_args::kMaxPageTextBytes;
  // One row's text is [{"t":"..."}]: ten bytes besides the value.
  const std::string at_bound(kBound - 10, 'x');
  const std::string refused =
      "database \"sqlite:test.db\": the rows are larger than 33554432 bytes (32 MiB)";
  struct Case {
    std::string what;
    std::string query;
    Json values;
    bool answered;
  };
  // The first case's text is 7 bytes of [{"t":" plus the value plus 3 bytes of "}], which is
  // exactly kBound. Each row of the last case is at least 43 bytes, such as {"i":1,"p":"a line of
  // padding for the row"}, so two million rows pass 86,000,000 bytes, far over 33,554,432.
  const Case cases[] = {
      {"one row at the bound", "SELECT $1 AS t", Json::array({at_bound}), true},
      {"one row a byte over", "SELECT $1 || 'x' AS t", Json::array({at_bound}), false},
      {"two million rows",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
       "SELECT i, 'a line of padding for the row' AS p FROM n LIMIT 2000000",
       Json::array(), false},
  };
  for (const auto& c : cases) {
    auto text = databases_.select_text(kUrl, c.query, c.values);
    if (c.answered) {
      ASSERT_TRUE(text.ok()) << c.what << ": " << text.error().message;
      EXPECT_EQ(text->size(), kBound) << c.what;
    } else {
      ASSERT_FALSE(text.ok()) << c.what << ": answered " << text->size() << " bytes";
      EXPECT_EQ(text.error().message, refused) << c.what;
    }
  }
  // A refused answer leaves the connection ready for the next query.
  EXPECT_EQ(select("SELECT 'still here' AS v")[0]["v"], "still here");
}

// A long string is written a piece at a time; its text must be the one the
// whole string dumps to, wherever a piece ends: in characters of every
// length, in runs of continuation bytes, in sequences cut short, in escapes.
TEST_F(OpenDatabaseTest, ALongStringsTextIsTheWholeStringsDump) {
  const std::string pieces[] = {"a",
                                "\x01",
                                "\"",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\x80",
                                "\xBF\xBF\xBF",
                                "\xE2\x82",
                                "\xF0\x9F",
                                "\xC3",
                                "\xED\xA0\x80",
                                "\xFF",
                                "\n"};
  std::string text;
  // A fixed seed and a linear congruential step build the same 600 KiB string on every run, so a
  // failure repeats. Bits 16 and up choose the piece.
  std::uint32_t state = 7;
  while (text.size() < 600 * 1024) {
    state = state * 1103515245 + 12345;
    text += pieces[(state >> 16) % std::size(pieces)];
  }
  const auto written = databases_.select_text(kUrl, "SELECT $1 AS v", Json::array({text}));
  ASSERT_TRUE(written.ok()) << written.error().message;
  // The expected text is nlohmann's dump with error_handler_t::replace, which writes a replacement
  // character for each invalid sequence. Comparing with == inside EXPECT_TRUE keeps a failure from
  // printing both 600 KiB operands.
  EXPECT_TRUE(*written ==
              "[{\"v\":" + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + "}]");
}

// SQLite's length limit stops a huge value as it is made, and a statement may
// reach no file but its own database: each refusal is told in words.
TEST_F(OpenDatabaseTest, AValueLargerThanAnAnswerIsRefusedAsItIsMade) {
  const std::string too_big =
      "database \"sqlite:test.db\": string or blob too big: no value may be larger than "
      "33554432 bytes (32 MiB)";
  // Each query builds, or would build, a value past 33554432 bytes through zeroblob,
  // concatenation, CAST or a printf precision. select_text and execute must both refuse it with
  // the same message.
  for (const char* query :
       {"SELECT zeroblob(999999999)", "SELECT CAST(zeroblob(300000000) AS TEXT)",
        "SELECT length(zeroblob(33554432) || x'00')", "SELECT $1 || zeroblob(33554432)",
        "SELECT printf('%.*c', 900000000, $1)", "SELECT format('%5s%-.*c', 'a', 33554432, 'b')",
        "SELECT printf('%%%.900000000c', $1)"}) {
    auto selected = databases_.select_text(kUrl, query, Json::array({"x"}));
    ASSERT_FALSE(selected.ok()) << query;
    EXPECT_EQ(selected.error().message, too_big) << query;
    auto executed = databases_.execute(kUrl, query, Json::array({"x"}));
    ASSERT_FALSE(executed.ok()) << query;
    EXPECT_EQ(executed.error().message, too_big) << query;
  }
  // Exactly 33554432 bytes is allowed, so the bound is inclusive; the concatenation above that
  // adds one byte is refused.
  EXPECT_EQ(select("SELECT length(zeroblob(33554432)) AS n")[0]["n"], 33554432);
}

// printf and format are checked before they format, and otherwise format as
// SQLite's own printf does.
TEST_F(OpenDatabaseTest, PrintfFormatsAsSqlitesOwn) {
  struct Case {
    std::string query;
    Json expected;
  };
  // $1 is bound to "tail" for every query. A missing argument reads as 0 ("1 0"), no arguments or
  // a NULL format answer NULL, and a number used as the format is read as its text.
  const Case cases[] = {
      {"SELECT printf('%d-%s-%5.2f-%.3c|%-4s|%x', 7, 'a', 3.14159, 'z', 'b', 255) AS v",
       "7-a- 3.14-zzz|b   |ff"},
      {"SELECT format('%%%q%%', 'it''s') AS v", "%it''s%"},
      {"SELECT printf('%.*c%s', 3, 'x', $1) AS v", "xxxtail"},
      {"SELECT printf('%*d|%.*s', 4, 5, 2, 'abc') AS v", "   5|ab"},
      {"SELECT printf('%.10c', 'y') AS v", "yyyyyyyyyy"},
      {"SELECT printf('%d %d', 1) AS v", "1 0"},
      {"SELECT printf() AS v", nullptr},
      {"SELECT printf(NULL, 1) AS v", nullptr},
      {"SELECT printf(5) AS v", "5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(select(c.query, Json::array({"tail"})), Json::array({Json{{"v", c.expected}}}))
        << c.query;
}

// The fewest bytes printf writes, as the bound reads a format, against what
// SQLite's own printf writes on a plain connection, for formats of every
// piece SQLite reads: flags, widths and precisions from digits (some past
// 2^31) or from values, "l"s, known, unknown and cut-short conversions. The
// floor is never above what SQLite writes (so nothing SQLite answers within
// the bound is refused), and it is exact where only text, %%, %n and %c
// of one-byte characters write, which shows each "*" takes the value SQLite
// takes.
TEST(PrintfOutputFloor, NeverPassesWhatSqliteWritesAndIsExactForRepeatedCharacters) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // output_floor(format, values...) passes SQLite's own argument values to printf_output_floor.
  // The floor and the printf in the same query therefore read the same bound values.
  const auto floor_of = [](sqlite3_context* context, int count, sqlite3_value** values) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::string_view format(text ? text : "",
                                  static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    sqlite3_result_int64(
        context, host::sql::printf_output_floor(format, values + 1, count - 1, INT64_MAX / 2));
  };
  ASSERT_EQ(sqlite3_create_function(db, "output_floor", -1, SQLITE_UTF8, nullptr, floor_of, nullptr,
                                    nullptr),
            SQLITE_OK);

  // Repeated empty entries make specs without that piece more likely: two in eight for flags,
  // widths and precisions, and three in six for lengths.
  const char* const flags[] = {"", "", "-", "0", "!", "-0", "+ #,", "0-!"};
  const char* const widths[] = {"", "", "3", "12", "*", "4294967301", "2147483650", "0"};
  const char* const precisions[] = {"", "", ".", ".2", ".*", ".0", ".4294967298", ".17"};
  const char* const lengths[] = {"", "", "", "l", "ll", "lll"};
  // The first ones write only what the floor counts exactly.
  constexpr int kExactConversions = 4;
  // The first kExactConversions entries (c, %, n, y) are the ones counted exactly. The empty entry
  // at the end makes a cut-short spec.
  const char* const conversions[] = {"c", "%", "n", "y", "d", "s", "q", "Q", "w", "x",
                                     "f", "g", "r", "T", "S", "z", ".", "*", ""};
  const Json value_pool[] = {3, -4, 0, 7, "5", "x", nullptr, 2.5, -2147483648LL, 4294967298LL};
  // A fixed seed makes the 4000 formats the same on every run.
  std::uint32_t state = 12345;
  const auto pick = [&](std::size_t size) {
    state = state * 1103515245 + 12345;
    return static_cast<std::size_t>((state >> 16) % size);
  };

  for (int round = 0; round < 4000; ++round) {
    // Half the formats start with plain text, which the floor counts exactly.
    std::string format = pick(2) ? "ab" : "";
    bool exact = true;
    const std::size_t specs = 1 + pick(3);
    for (std::size_t i = 0; i < specs; ++i) {
      const std::size_t conversion = pick(std::size(conversions));
      // A cut-short format ends with its last spec.
      if (conversions[conversion][0] == '\0' && i + 1 < specs) continue;
      // A single conversion outside the first four means the whole format is checked only as a
      // lower bound.
      exact = exact && (conversion < kExactConversions);
      format += std::string("%") + flags[pick(std::size(flags))] + widths[pick(std::size(widths))] +
                precisions[pick(std::size(precisions))] + lengths[pick(std::size(lengths))] +
                conversions[conversion];
      // Sometimes a '-' follows a spec as literal text, so text between specs is counted too.
      if (pick(2)) format += "-";
    }
    Json values = Json::array({format});
    // Zero to five arguments follow the format, so some specs run out of values and some values
    // are left over.
    for (std::size_t i = pick(6); i > 0; --i)
      values.push_back(value_pool[pick(std::size(value_pool))]);
    std::string placeholders = "?1";
    for (std::size_t i = 2; i <= values.size(); ++i) placeholders += ",?" + std::to_string(i);
    // CAST AS BLOB makes length count bytes rather than characters, which is the unit the floor
    // measures.
    const std::string query = "SELECT output_floor(" + placeholders + "), length(CAST(printf(" +
                              placeholders + ") AS BLOB))";

    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), SQLITE_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Json& value = values[i];
      const int index = static_cast<int>(i + 1);
      // Each JSON value is bound with its own SQLite type; SQLITE_TRANSIENT makes SQLite copy the
      // text before the Json goes away.
      if (value.is_string())
        sqlite3_bind_text(statement, index, value.get_ref<const std::string&>().c_str(), -1,
                          SQLITE_TRANSIENT);
      else if (value.is_number_integer())
        sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      else if (value.is_number())
        sqlite3_bind_double(statement, index, value.get<double>());
      else
        sqlite3_bind_null(statement, index);
    }
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW) << sqlite3_errmsg(db);
    const auto floor = sqlite3_column_int64(statement, 0);
    // SQLite answers NULL for an empty text.
    const auto written = sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    if (exact)
      ASSERT_EQ(floor, written) << values.dump();
    else
      ASSERT_LE(floor, written) << values.dump();
  }
  sqlite3_close(db);
}

TEST_F(OpenDatabaseTest, StatementsReachNoFileButTheirOwnDatabase) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string refused =
      "database \"sqlite:test.db\": ATTACH, DETACH and VACUUM are refused: statements reach "
      "only the database that was opened";
  const std::string attach = "ATTACH DATABASE '" + (elsewhere / "attached.db").string() + "' AS x";
  // Each query would reach another file or rewrite the database, and both calls must refuse each
  // one. elsewhere staying empty shows that even the ATTACH before a CREATE never ran.
  const std::string queries[] = {
      attach,
      attach + "; CREATE TABLE x.t (v)",
      "ATTACH DATABASE ':memory:' AS x",
      "DETACH DATABASE main",
      "VACUUM INTO '" + (elsewhere / "copy.db").string() + "'",
      "VACUUM",
  };
  execute("CREATE TABLE t (v); INSERT INTO t VALUES (1)");
  for (const auto& query : queries) {
    auto selected = databases_.select(kUrl, query, Json::array());
    ASSERT_FALSE(selected.ok()) << query;
    EXPECT_EQ(selected.error().message, refused) << query;
    auto executed = databases_.execute(kUrl, query, Json::array());
    ASSERT_FALSE(executed.ok()) << query;
    EXPECT_EQ(executed.error().message, refused) << query;
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(select("SELECT v FROM t"), Json::array({Json{{"v", 1}}}));
}

TEST_F(OpenDatabaseTest, PlaceholdersBindByNumber) {
  // $N draws the Nth value, so placeholders can appear in any order or more than once.
  Json rows = select("SELECT $2 AS second, $1 AS first, $1 || $2 AS both", Json::array({"a", "b"}));
  EXPECT_EQ(rows, Json::array({Json{{"second", "b"}, {"first", "a"}, {"both", "ab"}}}));

  struct Case {
    std::string query;
    Json values;
    std::string expected;
  };
  // Only $N placeholders draw from the values. ? and :name stay without a value even when one is
  // given, and the refusal names them.
  const Case refused[] = {
      {"SELECT $1, $2", Json::array({"only one"}), "placeholder $2 has no value"},
      {"SELECT ?", Json::array({"x"}), "placeholder ? has no value"},
      {"SELECT :name", Json::array({"x"}), "placeholder :name has no value"},
  };
  for (const auto& c : refused) {
    auto result = databases_.select(kUrl, c.query, c.values);
    ASSERT_FALSE(result.ok()) << c.query;
    EXPECT_NE(result.error().message.find(c.expected), std::string::npos)
        << c.query << " -> " << result.error().message;
  }
}

TEST_F(OpenDatabaseTest, ExecuteCountsChangedRowsAndTheLastInsertedId) {
  // CREATE changes no rows and nothing has been inserted yet, so both counts are 0.
  EXPECT_EQ(execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x)"),
            (Json{{"rows_affected", 0}, {"last_insert_id", 0}}));
  // One statement that inserts two rows reports 2, with the id of the later row.
  EXPECT_EQ(execute("INSERT INTO t (x) VALUES ($1), ($1)", Json::array({"a"})),
            (Json{{"rows_affected", 2}, {"last_insert_id", 2}}));
  EXPECT_EQ(execute("UPDATE t SET x = 'b' WHERE id = $1", Json::array({1})),
            (Json{{"rows_affected", 1}, {"last_insert_id", 2}}));
  // last_insert_id keeps the last insert's id through updates, even an update that matches no row.
  EXPECT_EQ(execute("UPDATE t SET x = 'c' WHERE id = 99"),
            (Json{{"rows_affected", 0}, {"last_insert_id", 2}}));
}

TEST_F(OpenDatabaseTest, AQueryOfSeveralStatementsRunsThemAll) {
  // rows_affected adds up every statement: 0 for the CREATE and 1 for each insert make 2.
  EXPECT_EQ(execute("CREATE TABLE t (x); INSERT INTO t VALUES ($1); INSERT INTO t VALUES ($1);",
                    Json::array({5}))["rows_affected"],
            2);
  // Whitespace and a comment after the last semicolon make no extra statement.
  EXPECT_EQ(select("SELECT count(*) AS c FROM t;  -- trailing comment"),
            Json::array({Json{{"c", 2}}}));
}

TEST_F(OpenDatabaseTest, ErrorsCarrySqlitesMessage) {
  struct Case {
    std::string query;
    std::string expected;
  };
  const Case cases[] = {
      {"SELEC 1", "syntax error"},
      {"SELECT * FROM nowhere", "no such table: nowhere"},
  };
  for (const auto& c : cases) {
    auto selected = databases_.select(kUrl, c.query, Json::array());
    auto executed = databases_.execute(kUrl, c.query, Json::array());
    ASSERT_FALSE(selected.ok());
    ASSERT_FALSE(executed.ok());
    EXPECT_NE(selected.error().message.find(c.expected), std::string::npos)
        << selected.error().message;
    EXPECT_NE(executed.error().message.find(c.expected), std::string::npos)
        << executed.error().message;
  }
}

TEST_F(OpenDatabaseTest, AHandleNoOpenAnsweredIsRefusedByName) {
  const std::string never = "sqlite:never.db";
  auto selected = databases_.select(never, "SELECT 1", Json::array());
  auto executed = databases_.execute(never, "SELECT 1", Json::array());
  // close is refused in the same way for a handle never opened, and none of the three calls
  // creates never.db.
  auto closed = databases_.close(never);
  for (const std::string* message :
       {&selected.error().message, &executed.error().message, &closed.error().message})
    EXPECT_NE(message->find("\"sqlite:never.db\""), std::string::npos) << *message;
  EXPECT_FALSE(fs::exists(file("never.db")));

  // After close, the handle is refused like one that was never opened.
  ASSERT_TRUE(databases_.close(kUrl).ok());
  EXPECT_FALSE(databases_.select(kUrl, "SELECT 1", Json::array()).ok());
}

TEST_F(OpenDatabaseTest, ReopeningReplacesTheConnectionUnderTheSameHandle) {
  execute("CREATE TABLE t (x)");
  // Reopening answers the same handle. The table made on the old connection is still there, and
  // later writes go to the new connection.
  auto reopened = databases_.open(kUrl, settings());
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(*reopened, kUrl);
  execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(select("SELECT count(*) AS c FROM t"), Json::array({Json{{"c", 1}}}));
}

TEST_F(OpenDatabaseTest, CallsFromManyThreadsShareOneConnection) {
  execute("CREATE TABLE t (x INTEGER)");
  std::vector<std::thread> threads;
  // Eight threads of 50 inserts each make 400 rows, and every call must succeed on the shared
  // connection.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        auto inserted = databases_.execute(kUrl, "INSERT INTO t VALUES ($1)", Json::array({t}));
        ASSERT_TRUE(inserted.ok()) << inserted.error().message;
        EXPECT_EQ((*inserted)["rows_affected"], 1);
        EXPECT_TRUE(databases_.select(kUrl, "SELECT count(*) FROM t", Json::array()).ok());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(select("SELECT count(*) AS c FROM t"), Json::array({Json{{"c", 400}}}));
}

// Quitting interrupts a statement that would run for hours, and any that
// starts after, instead of waiting for them.
TEST_F(OpenDatabaseTest, InterruptingEndsTheRunningStatementAndEveryLaterOne) {
  execute("CREATE TABLE started (x)");
  // The first statement commits a row that RawDb can see. The second counts to ten billion, far
  // longer than the test runs.
  const std::string endless =
      "INSERT INTO started VALUES (1);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000000) "
      "SELECT count(*) AS c FROM n";
  auto running = std::async(std::launch::async,
                            [&] { return databases_.select(kUrl, endless, Json::array()); });
  // The first statement's row shows that the long one is under way.
  RawDb raw(file());
  // Polls until the row shows, failing if the select ends on its own first.
  while (raw.value("SELECT count(*) FROM started") == "0")
    ASSERT_NE(running.wait_for(std::chrono::milliseconds(10)), std::future_status::ready);
  databases_.interrupt_all();
  auto answer = running.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "database \"sqlite:test.db\": interrupted");

  // One that starts afterwards ends as soon as it has run a while.
  auto later = databases_.select(
      kUrl,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
      Json::array());
  // The later query has no end condition, so only the lasting interrupt can stop it.
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().message, "database \"sqlite:test.db\": interrupted");
}

}  // namespace
