/*
 * Tests the updater settings parser and registration on an app built without automation. Each
 * malformed entry must fail with a message that begins with a given prefix, and a good entry
 * yields its host, path and key. register_updater adds the service once and refuses a second time.
 * An entry that fails to parse leaves the app without the service.
 */
#include "host/services/updater_service.h"

#include <gtest/gtest.h>

#include "host/test_pages.h"

namespace {

using host::Json;

TEST(Updater, SettingsNeedURLEndpointsAndATextKey) {
  // error is null for an accepted entry and otherwise only the start of the expected message,
  // since a reason can follow, as with "is not a URL: ".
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
      EXPECT_TRUE(settings.ok()) << settings.error().message;
      continue;
    }
    ASSERT_FALSE(settings.ok());
    // rfind at position 0 matches only at the start, so 0 means the message begins with c.error.
    EXPECT_EQ(settings.error().message.rfind(c.error, 0), 0u) << settings.error().message;
  }

  // The loop checked that cases[0] is accepted, so the result holds a value here.
  auto parsed = host::parse_updater_settings(Json::parse(cases[0].entry));
  ASSERT_EQ(parsed->endpoints.size(), 1u);
  EXPECT_EQ(parsed->endpoints[0].host, "updates.example.com");
  EXPECT_EQ(parsed->endpoints[0].path, "/latest.json");
  EXPECT_EQ(parsed->pubkey, "RWQ=");
}

TEST(Updater, RegistersOnceFromTheContext) {
  auto pages = test_pages::make_pages({{"/index.html", "<title>updater</title>"}});
  auto context = test_pages::make_context(pages);
  context.configuration.services["updater"] = {
      {"endpoints", {"https://updates.example.com/latest.json"}}, {"pubkey", "RWQ="}};
  auto app = host::Builder().build(std::move(context));
  ASSERT_TRUE(app.ok()) << app.error().message;

  // Building with the entry does not register the service; only register_updater does.
  EXPECT_EQ((*app)->service<host::UpdaterService>(), nullptr);
  ASSERT_TRUE(host::register_updater(**app).ok());
  auto* updater = (*app)->service<host::UpdaterService>();
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->settings().pubkey, "RWQ=");

  auto again = host::register_updater(**app);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "service updater is already registered");
}

TEST(Updater, ARejectedEntryRegistersNothing) {
  auto pages = test_pages::make_pages({{"/index.html", "<title>updater</title>"}});
  auto context = test_pages::make_context(pages);
  context.configuration.services["updater"] = {{"endpoints", {"not a url"}}, {"pubkey", "RWQ="}};
  // The build succeeds despite the bad URL. The entry is checked only at registration, which fails
  // and adds no service.
  auto app = host::Builder().build(std::move(context));
  ASSERT_TRUE(app.ok()) << app.error().message;
  EXPECT_FALSE(host::register_updater(**app).ok());
  EXPECT_EQ((*app)->service<host::UpdaterService>(), nullptr);
}

}  // namespace
