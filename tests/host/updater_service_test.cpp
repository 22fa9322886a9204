/*
 * Tests the host's updater service. parse_updater_settings turns a JSON "updater" entry into
 * endpoint URLs and a key. register_updater reads that entry from a built app's context and adds
 * an UpdaterService once, and handle answers page calls through a Responder. Under WebDriver
 * automation, environment variables replace the endpoint, CA file, key and check deadline.
 * Argument errors come back as rejections, which the tests turn into a future and wait on.
 */
#include "host/services/updater_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "host/scoped_variable.h"
#include "host/test_pages.h"

namespace {

using host::Json;

TEST(Updater, SettingsNeedURLEndpointsAndATextKey) {
  // error holds only the start of the expected message, so the parser may add its own reason after
  // it.
  struct Case {
    const char* what;
    const char* entry;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"both", R"({"endpoints":["https://updates.example.com/latest.json"],"pubkey":"RWQ="})",
       nullptr},
      {"no endpoint at all", R"({"endpoints":[],"pubkey":"RWQ="})", nullptr},
      {"not an object", R"([])", "updater settings: expected an object"},
      {"endpoints missing", R"({"pubkey":"RWQ="})",
       "updater settings: \"endpoints\" must be a list of URLs"},
      {"endpoints a text", R"({"endpoints":"https://a.example/latest.json","pubkey":"RWQ="})",
       "updater settings: \"endpoints\" must be a list of URLs"},
      {"endpoint a number", R"({"endpoints":[7],"pubkey":"RWQ="})",
       "updater settings: every endpoint must be a URL text"},
      {"endpoint not a URL", R"({"endpoints":["latest.json"],"pubkey":"RWQ="})",
       "updater settings: endpoint latest.json is not a URL: "},
      {"pubkey missing", R"({"endpoints":["https://a.example/latest.json"]})",
       "updater settings: \"pubkey\" must be a text"},
      {"pubkey a number", R"({"endpoints":["https://a.example/latest.json"],"pubkey":152})",
       "updater settings: \"pubkey\" must be a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = host::parse_updater_settings(Json::parse(c.entry));
    if (!c.error) {
      // gtest evaluates the text after << only when the expectation fails, so error() is read only
      // for a result that is not ok.
      EXPECT_TRUE(settings.ok()) << settings.error().message;
      continue;
    }
    ASSERT_FALSE(settings.ok());
    // rfind at position 0 can only match at the start, so a result of 0 means the message begins
    // with c.error; the "is not a URL: " case depends on this because the URL parser's reason
    // follows.
    EXPECT_EQ(settings.error().message.rfind(c.error, 0), 0u) << settings.error().message;
  }

  // The loop already checked that cases[0] is accepted, so the result holds a value; its one URL
  // splits into host updates.example.com and path /latest.json.
  auto parsed = host::parse_updater_settings(Json::parse(cases[0].entry));
  ASSERT_EQ(parsed->endpoints.size(), 1u);
  EXPECT_EQ(parsed->endpoints[0].host, "updates.example.com");
  EXPECT_EQ(parsed->endpoints[0].path, "/latest.json");
  EXPECT_EQ(parsed->pubkey, "RWQ=");
}

// A built app whose context has a good "updater" entry; the pages it serves
// live as long as the app.
struct AppWithUpdaterEntry {
  // pages is declared before app, so it is destroyed after app and stays alive for the app's whole
  // life.
  test_pages::Pages pages = test_pages::make_pages({{"/index.html", "<title>updater</title>"}});
  std::unique_ptr<host::App> app;
  explicit AppWithUpdaterEntry(bool automation = false) {
    auto context = test_pages::make_context(pages);
    context.configuration.services["updater"] = {
        {"endpoints", {"https://updates.example.com/latest.json"}}, {"pubkey", "RWQ="}};
    host::Builder builder;
    builder.automation(automation, "main");
    auto built = builder.build(std::move(context));
    // On a failed build, app stays null, and every test asserts on it before use.
    if (!built)
      ADD_FAILURE() << built.error().message;
    else
      app = std::move(*built);
  }
};

TEST(Updater, RegistersOnceFromTheContext) {
  AppWithUpdaterEntry built;
  ASSERT_TRUE(built.app);
  auto* app = &built.app;

  // Building with an updater entry in the context does not register the service by itself.
  EXPECT_EQ((*app)->service<host::UpdaterService>(), nullptr);
  ASSERT_TRUE(host::register_updater(**app).ok());
  auto* updater = (*app)->service<host::UpdaterService>();
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->settings().pubkey, "RWQ=");

  auto again = host::register_updater(**app);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "service updater is already registered");
}

// A test server, CA and key named in the environment reach the updater only
// when a WebDriver session drives the program, never in a program a person
// started.
TEST(Updater, TheTestOverridesCountOnlyUnderAutomation) {
  // All four variables are set for the whole loop, so both cases see the same environment and only
  // the automation flag differs.
  ScopedVariable endpoint("TOVALI_TEST_UPDATER_ENDPOINT", "https://127.0.0.1:9/latest.json");
  ScopedVariable ca_file("TOVALI_TEST_UPDATER_CA_FILE", "/tmp/test-ca.pem");
  ScopedVariable pubkey("TOVALI_TEST_UPDATER_PUBKEY", "dGVzdA==");
  ScopedVariable seconds("TOVALI_TEST_UPDATER_SECONDS", "3");
  struct Case {
    bool automation;
    const char* host;
    const char* ca_file;
    const char* pubkey;
    long check_seconds;
  };
  // Started by hand, the entry's values stand, with no CA file and a 60-second check deadline.
  // Under automation, the host, CA file, key and a 3-second deadline all come from the variables.
  const Case cases[] = {
      {false, "updates.example.com", "", "RWQ=", 60},
      {true, "127.0.0.1", "/tmp/test-ca.pem", "dGVzdA==", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.automation ? "under automation" : "started by hand");
    AppWithUpdaterEntry built(c.automation);
    ASSERT_TRUE(built.app);
    EXPECT_EQ(built.app->under_automation(), c.automation);
    ASSERT_TRUE(host::register_updater(*built.app).ok());
    const auto& settings = built.app->service<host::UpdaterService>()->settings();
    ASSERT_EQ(settings.endpoints.size(), 1u);
    EXPECT_EQ(settings.endpoints[0].host, c.host);
    EXPECT_EQ(settings.ca_file, c.ca_file);
    EXPECT_EQ(settings.pubkey, c.pubkey);
    EXPECT_EQ(settings.check_deadline.count(), c.check_seconds);
  }
}

TEST(Updater, ARejectedEntryRegistersNothing) {
  auto pages = test_pages::make_pages({{"/index.html", "<title>updater</title>"}});
  auto context = test_pages::make_context(pages);
  // The build itself succeeds with this entry, so the entry is checked only when register_updater
  // runs.
  context.configuration.services["updater"] = {{"endpoints", {"not a url"}}, {"pubkey", "RWQ="}};
  auto app = host::Builder().build(std::move(context));
  ASSERT_TRUE(app.ok()) << app.error().message;
  EXPECT_FALSE(host::register_updater(**app).ok());
  EXPECT_EQ((*app)->service<host::UpdaterService>(), nullptr);
}

class FutureResponder : public host::Responder {
 public:
  // The "resolved " prefix keeps a resolved value from matching any expected error prefix. A
  // std::promise can be set only once, so each call gets a fresh responder.
  void resolve(Json value) override { promise_.set_value("resolved " + value.dump()); }
  void reject(std::string message) override { promise_.set_value(std::move(message)); }
  std::future<std::string> answer() { return promise_.get_future(); }

 private:
  std::promise<std::string> promise_;
};

// Discards everything sent; the cases need only that a channel is present.
class NoChannel : public host::Channel {
 public:
  void send(Json) override {}
};

TEST(Updater, RefusesPageArgumentsItCannotUse) {
  AppWithUpdaterEntry built;
  ASSERT_TRUE(built.app);
  auto* app = &built.app;
  ASSERT_TRUE(host::register_updater(**app).ok());
  auto* updater = (*app)->service<host::UpdaterService>();

  struct Case {
    const char* operation;
    Json args;
    bool with_channel;
    const char* answer;
  };
  const std::string long_target(65, 'x');
  // A missing handle or a text handle is reported even with a channel present. The channel is
  // checked only once the handle is good. Handle 99 passes the argument checks but names no
  // update.
  const Case cases[] = {
      {"check",
       {{"target", 7}},
       false,
       "invalid arguments for operation updater.check: key target: "},
      {"check",
       {{"target", long_target}},
       false,
       "invalid arguments for operation updater.check: key target: expected a platform name"},
      {"download_and_install",
       {{"channel", 1}},
       true,
       "invalid arguments for operation updater.download_and_install: key handle: "},
      {"download_and_install",
       {{"handle", "1"}, {"channel", 1}},
       true,
       "invalid arguments for operation updater.download_and_install: key handle: "},
      {"download_and_install",
       {{"handle", 1}},
       false,
       "invalid arguments for operation updater.download_and_install: key channel: "},
      {"download_and_install",
       {{"handle", 99}, {"channel", 1}},
       true,
       "update: no update with handle 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto responder = std::make_shared<FutureResponder>();
    auto answer = responder->answer();
    host::ServiceCall call;
    call.service = "updater";
    call.operation = c.operation;
    call.args = c.args;
    call.window_label = call.webview_label = "main";
    if (c.with_channel) call.channel = std::make_shared<NoChannel>();
    call.responder = responder;
    // A true result means the service took the call; its answer arrives through the responder.
    ASSERT_TRUE(updater->handle(**app, call));
    // The bounded wait turns a call that never answers into a failure instead of a hang in get().
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto text = answer.get();
    EXPECT_EQ(text.rfind(c.answer, 0), 0u) << text;
  }

  host::ServiceCall other;
  other.service = "updater";
  other.operation = "install";
  // An operation the service does not know is not taken, so handle returns false, and this call
  // carries no responder.
  EXPECT_FALSE(updater->handle(**app, other));
}

}  // namespace
