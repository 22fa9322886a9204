#include "host/services/sql_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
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

  static Answer wait(std::future<Answer>& answer, const std::string& operation) {
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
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
