/*
 * Checks shell::database_url, which takes TOVALI_DB_URL only when it is well-formed UTF-8, and
 * shell::mood_migrations, whose three steps are pinned by size, SHA-384 digest and the committed
 * schema files. MoodDatabaseTest registers those steps with a host::SqlDatabases under
 * "sqlite:moods.db", opens it inside a scratch settings folder, and inspects the resulting file
 * directly through RawDb. Helper runs with separate SqlDatabases instances leave databases
 * part-way migrated or with altered records, so a test can see how opening repairs or refuses
 * them. The last tests run the keypad page's own statements through the select_rows and
 * execute_statement helpers.
 */
#include "shell/database/mood_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "host/core/sql/sql_database.h"
#include "tests/host/scoped_variable.h"
#include "tests/shell/file_text.h"
#include "tests/support/raw_db.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/sql_calls.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Well-formed values, including empty and untrimmed ones, come back byte for byte. Any invalid
// UTF-8, whether a stray or continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF or a cut-short sequence, falls back to the default.
TEST(DatabaseUrl, ComesFromTheVariableWhenItIsWellFormedUtf8) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::string expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "sqlite:moods.db"},
      {"absolute path", "sqlite:/home/ada/moods.db", "sqlite:/home/ada/moods.db"},
      {"empty, kept", "", ""},
      {"not trimmed or checked", "  postgres://x ", "  postgres://x "},
      {"two-byte letters", "sqlite:h\xc3\xa9las.db", "sqlite:h\xc3\xa9las.db"},
      {"four-byte emoji", "sqlite:\xf0\x9f\x98\x84.db", "sqlite:\xf0\x9f\x98\x84.db"},
      {"highest code point", "sqlite:\xf4\x8f\xbf\xbf", "sqlite:\xf4\x8f\xbf\xbf"},
      {"stray byte FF", "sqlite:\xff.db", "sqlite:moods.db"},
      {"lone continuation byte", "sqlite:\x80.db", "sqlite:moods.db"},
      {"overlong slash, two bytes", "sqlite:\xc0\xaf", "sqlite:moods.db"},
      {"overlong slash, three bytes", "sqlite:\xe0\x80\xaf", "sqlite:moods.db"},
      {"overlong euro, four bytes", "sqlite:\xf0\x82\x82\xac", "sqlite:moods.db"},
      {"surrogate U+D800", "sqlite:\xed\xa0\x80.db", "sqlite:moods.db"},
      {"surrogate U+DFFF", "sqlite:\xed\xbf\xbf.db", "sqlite:moods.db"},
      {"above U+10FFFF", "sqlite:\xf4\x90\x80\x80", "sqlite:moods.db"},
      {"cut short", "sqlite:\xe2\x82", "sqlite:moods.db"},
  };
  for (const auto& c : cases) {
    // A case without a value passes nullptr, which is the unset case; the variable is scoped to
    // one loop pass.
    const ScopedVariable variable("TOVALI_DB_URL", c.variable ? c.variable->c_str() : nullptr);
    EXPECT_EQ(shell::database_url(), c.expected) << c.name;
  }
}

// Two lowercase hex digits per byte, high nibble first, so 0x2c becomes "2c"; this matches SQL's
// lower(hex(...)).
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

// Stored databases record the digest of each step they applied, so a step's
// text may never change; the page's test host pins the same three digests.
TEST(MoodMigrations, AreTheThreeStepsByteForByte) {
  // Each step must keep its version, description, SQL byte length and digest, and must be an Up
  // migration.
  const auto steps = shell::mood_migrations();
  ASSERT_EQ(steps.size(), 3u);

  struct Expected {
    std::int64_t version;
    std::string description;
    std::size_t bytes;
    std::string sha384;
  };
  const Expected expected[] = {
      {1, "create mood_entries table", 250,
       "2c44f91c533e29ac57c4ca156d64ca2dffa636e321da2396d7d9e83214559f637d7b72875900d3f38445f5a0961"
       "07f20"},
      {2, "add note column to mood_entries", 46,
       "20f60bd959a601d07cb75451743861c75093a3a3a948c517c3c9fe8ccf648063209ce4ccac8bc0a9ce2c52f91d6"
       "76bb2"},
      {3, "add local_date column to mood_entries", 52,
       "a7fe6642e2b8bc0a3453b2b1717dea43460114f899723124f849f8e72ae99d7c4d779dfc6c2b9143d721f035143"
       "7732f"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[i].version, expected[i].version);
    EXPECT_EQ(steps[i].description, expected[i].description);
    EXPECT_EQ(steps[i].sql.size(), expected[i].bytes) << "step " << expected[i].version;
    // The digest is hex-encoded so it can be compared with the pinned text.
    EXPECT_EQ(hex(host::migration_checksum(steps[i].sql)), expected[i].sha384)
        << "step " << expected[i].version;
    EXPECT_EQ(steps[i].kind, host::SchemaMigration::Kind::Up);
  }
}

TEST(MoodMigrations, AreTheCommittedSchemaFiles) {
  // TOVALI_SOURCE_DIR is given at build time; each step's SQL must equal its schema file exactly,
  // with no trimming.
  const fs::path folder = fs::path(TOVALI_SOURCE_DIR) / "schema";
  const char* files[] = {"1-create-mood-entries.sql", "2-add-note.sql", "3-add-local-date.sql"};
  const auto steps = shell::mood_migrations();
  ASSERT_EQ(steps.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[i].sql, shell_test::read_text(folder / files[i])) << files[i];
  }
}

using Rows = std::vector<std::string>;

// The statements the keypad page runs, word for word.
const std::string kSelectIdOfDay =
    "SELECT id FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1";
// Placeholders $1 and $2 are bound in order from the JSON array passed with the statement.
const std::string kUpdateMood = "UPDATE mood_entries SET mood = $1 WHERE id = $2";
const std::string kInsertEntry = "INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)";
const std::string kSelectEntryOfDay =
    "SELECT id, mood, note, local_date, created_at FROM mood_entries WHERE local_date = $1 "
    "ORDER BY created_at DESC LIMIT 1";
const std::string kSelectAllEntries =
    "SELECT id, mood, note, local_date, created_at FROM mood_entries ORDER BY created_at DESC";
// ROW_NUMBER numbers the rows of each local_date newest first, so rn = 1 keeps one row per day;
// all NULL dates share one partition.
const std::string kSelectLatestPerDay =
    "SELECT id, mood, note, local_date, created_at FROM (SELECT id, mood, note, local_date, "
    "created_at, ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn "
    "FROM mood_entries) WHERE rn = 1 ORDER BY local_date DESC";
// Finds rows whose day is still missing, so their day can be filled in from created_at.
const std::string kSelectUndated =
    "SELECT id, created_at FROM mood_entries WHERE local_date IS NULL";
const std::string kUpdateLocalDate = "UPDATE mood_entries SET local_date = $1 WHERE id = $2";
const std::string kUpdateNote = "UPDATE mood_entries SET note = $1 WHERE id = $2";

// Each test is one run of the program: the mood steps registered under the
// default URL, and the settings directory not made yet.
class MoodDatabaseTest : public ::testing::Test {
 protected:
  // The steps are registered in the constructor, before any open, and every test gets its own
  // SqlDatabases.
  MoodDatabaseTest() { databases_.migrations().add(kUrl, shell::mood_migrations()); }

  fs::path file() const { return settings_ / "moods.db"; }
  // The relative URL resolves under settings_, which is why file() is settings_/moods.db.
  host::Result<std::string> open() { return databases_.open(kUrl, settings_); }

  // Leaves a database behind as an earlier program would have: the given
  // steps applied and recorded by a run of their own.
  void prepare_earlier_run(std::vector<host::SchemaMigration> steps) {
    // A separate instance records its run apart from databases_, much as an earlier launch would;
    // an ASSERT failure returns only from this helper.
    host::SqlDatabases earlier;
    earlier.migrations().add(kUrl, std::move(steps));
    auto opened = earlier.open(kUrl, settings_);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }

  // Both helpers bind databases_ and kUrl; values default to an empty array, meaning no
  // parameters.
  Json select(const std::string& query, const Json& values = Json::array()) {
    return select_rows(databases_, kUrl, query, values);
  }
  Json execute(const std::string& query, const Json& values = Json::array()) {
    return execute_statement(databases_, kUrl, query, values);
  }

  static constexpr const char* kUrl = "sqlite:moods.db";
  test_support::ScratchFolder root_{"mood-database-test"};
  // This folder is not created here, so the first open must create it.
  fs::path settings_ = root_.path() / "data" / "com.fernwick.app";
  host::SqlDatabases databases_;
};

// The first open must turn on WAL mode, add the columns in the order the steps define, and record
// all three steps as successful with 48-byte SHA-384 checksums.
TEST_F(MoodDatabaseTest, FirstOpenCreatesAWalFileWithTheWholeSchema) {
  auto opened = open();
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(*opened, kUrl);
  ASSERT_TRUE(fs::is_regular_file(file()));

  RawDb raw(file());
  EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('mood_entries') ORDER BY cid"),
            (Rows{"id", "mood", "created_at", "note", "local_date"}));
  EXPECT_EQ(raw.column("SELECT version || ' ' || description || ' ' || success"
                       " FROM _schema_migrations ORDER BY version"),
            (Rows{"1 create mood_entries table 1", "2 add note column to mood_entries 1",
                  "3 add local_date column to mood_entries 1"}));
  Rows expected_checksums;
  for (const auto& step : shell::mood_migrations())
    expected_checksums.push_back(hex(host::migration_checksum(step.sql)));
  EXPECT_EQ(raw.column("SELECT lower(hex(checksum)) FROM _schema_migrations ORDER BY version"),
            expected_checksums);
  EXPECT_EQ(raw.column("SELECT DISTINCT length(checksum) FROM _schema_migrations"), (Rows{"48"}));
}

// Only step 1 is recorded beforehand. Opening again adds steps 2 and 3 and leaves step 1's
// installed_on and execution_time untouched.
TEST_F(MoodDatabaseTest, ADatabaseThatRecordedOnlyTheFirstStepGetsTheOthers) {
  prepare_earlier_run({shell::mood_migrations()[0]});
  const std::string first_row =
      "SELECT installed_on || execution_time FROM _schema_migrations WHERE version = 1";
  const std::string before = RawDb(file()).value(first_row);

  ASSERT_TRUE(open().ok());
  RawDb raw(file());
  EXPECT_EQ(raw.column("SELECT version FROM _schema_migrations ORDER BY version"),
            (Rows{"1", "2", "3"}));
  EXPECT_EQ(raw.value(first_row), before);
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('mood_entries') ORDER BY cid"),
            (Rows{"id", "mood", "created_at", "note", "local_date"}));
}

// Adding the note column by hand makes step 2 fail with SQLite's duplicate-column error. Only
// version 1 stays recorded, and step 3's local_date column is never added.
TEST_F(MoodDatabaseTest, AStepThatCannotApplyFailsTheOpenAndRecordsNothing) {
  prepare_earlier_run({shell::mood_migrations()[0]});
  RawDb(file()).exec("ALTER TABLE mood_entries ADD COLUMN note TEXT");

  auto opened = open();
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().message.find("migration 2"), std::string::npos)
      << opened.error().message;
  EXPECT_NE(opened.error().message.find("duplicate column name: note"), std::string::npos)
      << opened.error().message;

  RawDb raw(file());
  EXPECT_EQ(raw.column("SELECT version FROM _schema_migrations"), (Rows{"1"}));
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('mood_entries') ORDER BY cid"),
            (Rows{"id", "mood", "created_at", "note"}));
}

TEST_F(MoodDatabaseTest, TheFirstStepAdoptsAnUnrecordedTable) {
  // RawDb opens the file directly, so the folder has to exist first.
  fs::create_directories(settings_);
  {
    RawDb raw(file());
    // The table exists with a row but no migration records; opening records all three steps and
    // keeps the row.
    raw.exec(shell::mood_migrations()[0].sql);
    raw.exec("INSERT INTO mood_entries (mood) VALUES (2)");
  }
  auto opened = open();
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  RawDb raw(file());
  EXPECT_EQ(raw.column("SELECT version FROM _schema_migrations ORDER BY version"),
            (Rows{"1", "2", "3"}));
  EXPECT_EQ(raw.column("SELECT mood FROM mood_entries"), (Rows{"2"}));
}

TEST_F(MoodDatabaseTest, ATamperedRecordKeepsTheDatabaseClosedAndUnchanged) {
  prepare_earlier_run(shell::mood_migrations());
  // Changing step 3's recorded checksum makes open fail with an error naming migration 3.
  RawDb(file()).exec("UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 3");

  auto opened = open();
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().message.find("migration 3"), std::string::npos)
      << opened.error().message;
  // After the failed open the URL cannot be queried, so the database was not left open.
  EXPECT_FALSE(databases_.select(kUrl, "SELECT 1", Json::array()).ok());
}

// Ids come out as 1 then 2. created_at must be ISO UTC with milliseconds and fall within the
// test's wall-clock window, with a one-second margin each side.
TEST_F(MoodDatabaseTest, AnInsertOfMoodAndDayGetsAnIdAndAUtcTimestamp) {
  ASSERT_TRUE(open().ok());
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(execute(kInsertEntry, Json::array({4, "2024-03-07"}))["last_insert_id"], 1);
  EXPECT_EQ(execute(kInsertEntry, Json::array({2, "2024-03-07"}))["last_insert_id"], 2);
  const std::time_t after = std::time(nullptr);

  Json rows = select(kSelectAllEntries);
  ASSERT_EQ(rows.size(), 2u);
  const std::regex utc_millis(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
  for (const auto& row : rows) {
    const std::string created = row["created_at"];
    ASSERT_TRUE(std::regex_match(created, utc_millis)) << created;
    std::tm parts{};
    // The format stops at seconds, so the ".mmmZ" tail is ignored; timegm reads the parts as UTC.
    ASSERT_NE(strptime(created.c_str(), "%Y-%m-%dT%H:%M:%S", &parts), nullptr);
    const std::time_t stamp = timegm(&parts);
    EXPECT_GE(stamp, before - 1) << created;
    EXPECT_LE(stamp, after + 1) << created;
    EXPECT_TRUE(row["note"].is_null());
  }
}

// A mood of 0 or 6 breaks the CHECK constraint, and a null or omitted mood breaks NOT NULL;
// updates are checked too. Only the first row survives.
TEST_F(MoodDatabaseTest, AMoodOutsideTheScaleIsRejected) {
  ASSERT_TRUE(open().ok());
  execute(kInsertEntry, Json::array({3, "2024-03-07"}));
  struct Case {
    std::string query;
    Json values;
    std::string expected;
  };
  const Case cases[] = {
      {kInsertEntry, Json::array({0, "2024-03-08"}), "CHECK constraint failed"},
      {kInsertEntry, Json::array({6, "2024-03-08"}), "CHECK constraint failed"},
      {kInsertEntry, Json::array({nullptr, "2024-03-08"}), "NOT NULL constraint failed"},
      {"INSERT INTO mood_entries (local_date) VALUES ($1)", Json::array({"2024-03-08"}),
       "NOT NULL constraint failed"},
      {kUpdateMood, Json::array({6, 1}), "CHECK constraint failed"},
  };
  for (const auto& c : cases) {
    auto result = databases_.execute(kUrl, c.query, c.values);
    ASSERT_FALSE(result.ok()) << c.values;
    EXPECT_NE(result.error().message.find(c.expected), std::string::npos)
        << c.values << " -> " << result.error().message;
  }
  // Confirms that no failed statement left a row or changed the mood.
  EXPECT_EQ(RawDb(file()).column("SELECT id || ' ' || mood || ' ' || local_date FROM mood_entries"),
            (Rows{"1 3 2024-03-07"}));
}

// The mood is stored as an integer and reaches JSON as an integer, and the missing note arrives as
// null.
TEST_F(MoodDatabaseTest, RowsArriveWithNumbersForIdAndMoodAndTextOrNullForTheRest) {
  ASSERT_TRUE(open().ok());
  execute(kInsertEntry, Json::array({5, "2024-03-07"}));
  EXPECT_EQ(RawDb(file()).value("SELECT typeof(mood) FROM mood_entries"), "integer");

  Json rows = select(kSelectEntryOfDay, Json::array({"2024-03-07"}));
  ASSERT_EQ(rows.size(), 1u);
  const Json& row = rows[0];
  EXPECT_TRUE(row["id"].is_number_integer());
  EXPECT_EQ(row["mood"], 5);
  EXPECT_TRUE(row["mood"].is_number_integer());
  EXPECT_TRUE(row["note"].is_null());
  EXPECT_EQ(row["local_date"], "2024-03-07");
  EXPECT_TRUE(row["created_at"].is_string());
}

// Given timestamps fix the order: 2024-03-05 keeps mood 2 from 18:00, and among the undated rows
// mood 4, on 03-02, is newer than mood 5.
TEST_F(MoodDatabaseTest, TheLatestEntryOfEachDayComesFromOneStatement) {
  ASSERT_TRUE(open().ok());
  RawDb(file()).exec(
      "INSERT INTO mood_entries (mood, created_at, local_date) VALUES"
      " (1, '2024-03-05T10:00:00.000Z', '2024-03-05'),"
      " (2, '2024-03-05T18:00:00.000Z', '2024-03-05'),"
      " (3, '2024-03-07T09:00:00.000Z', '2024-03-07'),"
      " (4, '2024-03-02T09:00:00.000Z', NULL),"
      " (5, '2024-03-01T09:00:00.000Z', NULL)");

  // SQLite sorts NULL as the smallest value, so the undated group comes last under DESC.
  Json rows = select(kSelectLatestPerDay);
  Rows days;
  for (const auto& row : rows)
    days.push_back((row["local_date"].is_null() ? "null" : row["local_date"].get<std::string>()) +
                   " " + std::to_string(row["mood"].get<int>()));
  // Newest day first; the rows without a day form one group, which sorts last.
  EXPECT_EQ(days, (Rows{"2024-03-07 3", "2024-03-05 2", "null 4"}));
}

// Follows the page's flow: look up today's row, insert if none, then update the mood and note by
// the id found.
TEST_F(MoodDatabaseTest, ThePagesStatementsRunAsADayOfUseWould) {
  ASSERT_TRUE(open().ok());
  const Json today = "2024-03-07";

  // The first press of the day inserts; the next one updates that row.
  EXPECT_EQ(select(kSelectIdOfDay, Json::array({today})), Json::array());
  execute(kInsertEntry, Json::array({4, today}));
  Json found = select(kSelectIdOfDay, Json::array({today}));
  ASSERT_EQ(found.size(), 1u);
  const Json id = found[0]["id"];
  EXPECT_EQ(execute(kUpdateMood, Json::array({5, id}))["rows_affected"], 1);
  EXPECT_EQ(execute(kUpdateNote, Json::array({"slept well", id}))["rows_affected"], 1);

  // An entry made for a past day.
  execute(kInsertEntry, Json::array({3, "2024-03-06"}));
  Json past = select(kSelectEntryOfDay, Json::array({"2024-03-06"}));
  ASSERT_EQ(past.size(), 1u);
  EXPECT_EQ(past[0]["mood"], 3);
  EXPECT_TRUE(past[0]["note"].is_null());

  // A row from before the day column existed gets its day filled in.
  RawDb(file()).exec(
      "INSERT INTO mood_entries (mood, created_at) VALUES (2, '2024-03-01T23:30:00.000Z')");
  Json undated = select(kSelectUndated);
  ASSERT_EQ(undated.size(), 1u);
  EXPECT_EQ(undated[0]["created_at"], "2024-03-01T23:30:00.000Z");
  execute(kUpdateLocalDate, Json::array({"2024-03-02", undated[0]["id"]}));
  EXPECT_EQ(select(kSelectUndated), Json::array());

  // The backfilled row has the oldest created_at, so it sorts last; the other two are then
  // compared as a set.
  Json all = select(kSelectAllEntries);
  ASSERT_EQ(all.size(), 3u);
  Rows summary;
  for (const auto& row : all)
    summary.push_back(row["local_date"].get<std::string>() + " " +
                      std::to_string(row["mood"].get<int>()) + " " +
                      (row["note"].is_null() ? "-" : row["note"].get<std::string>()));
  // The two rows inserted just now may share a millisecond, so only the
  // oldest row's place is certain.
  EXPECT_EQ(summary.back(), "2024-03-02 2 -");
  std::sort(summary.begin(), summary.end());
  EXPECT_EQ(summary, (Rows{"2024-03-02 2 -", "2024-03-06 3 -", "2024-03-07 5 slept well"}));
}

}  // namespace
