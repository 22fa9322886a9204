/*
 * Checks that command arguments are read from the call's JSON only when they already have the
 * exact type asked for, with errors that name the command and the key, and that a state parameter
 * is found in the app's state registry by its type. The error prefix comes from the call's name,
 * so tests that rename the call expect the new name in the message.
 */
#include "host/bridge/command_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/bare_app.h"

namespace {

// Every call starts as play_click_sound, the name the first table's messages expect.
host::CommandCall call_with(const char* args_json) {
  host::CommandCall call;
  call.name = "play_click_sound";
  call.args = host::Json::parse(args_json);
  return call;
}

TEST(CommandArgs, NonNegativeIntegersOnly) {
  struct Case {
    const char* args;
    std::optional<std::uint64_t> accepted;
    const char* error;
  };
  // Only whole JSON integers in the unsigned 64-bit range pass. 2.0 is refused although its value
  // is whole. One past the largest value no longer parses as an integer and comes back as a
  // double, shown as 1.8446744073709552e+19. Key lookup is case-sensitive, so "Index" counts as
  // missing.
  const Case cases[] = {
      {R"({"index":0})", 0, nullptr},
      {R"({"index":5})", 5, nullptr},
      {R"({"index":12})", 12, nullptr},
      {R"({"index":18446744073709551615})", 18446744073709551615ull, nullptr},
      {R"({"index":-1})", std::nullopt,
       "invalid arguments for command play_click_sound: key index: expected a non-negative "
       "integer, got -1"},
      {R"({"index":1.5})", std::nullopt,
       "invalid arguments for command play_click_sound: key index: expected a non-negative "
       "integer, got 1.5"},
      {R"({"index":2.0})", std::nullopt,
       "invalid arguments for command play_click_sound: key index: expected a non-negative "
       "integer, got 2.0"},
      {R"({"index":18446744073709551616})", std::nullopt,
       "invalid arguments for command play_click_sound: key index: expected a non-negative "
       "integer, got "
       "1.8446744073709552e+19"},
      {R"({"index":"2"})", std::nullopt,
       "invalid arguments for command play_click_sound: key index: expected a non-negative "
       "integer, got \"2\""},
      {R"({"index":null})", std::nullopt,
       "invalid arguments for command play_click_sound: key index: expected a non-negative "
       "integer, got null"},
      {R"({"Index":1})", std::nullopt,
       "invalid arguments for command play_click_sound: key index: missing"},
      {R"({})", std::nullopt, "invalid arguments for command play_click_sound: key index: missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The result is checked with ok() before it is dereferenced, and its error message is printed
    // when an accepted case fails.
    auto index = host::arg_u64(call_with(c.args), "index");
    if (c.accepted) {
      ASSERT_TRUE(index.ok()) << index.error().message;
      EXPECT_EQ(*index, *c.accepted);
    } else {
      ASSERT_FALSE(index.ok());
      EXPECT_EQ(index.error().message, c.error);
    }
  }
}

TEST(CommandArgs, BooleansAndStringsAreNotCoerced) {
  struct Case {
    const char* args;
    bool boolean_ok;
    bool string_ok;
  };
  // Each value is tried both as a boolean and as a string. 1 is not taken as true, and "true" is a
  // string, not a boolean. null and numbers pass neither.
  const Case cases[] = {
      {R"({"value":true})", true, false},    {R"({"value":false})", true, false},
      {R"({"value":"07:45"})", false, true}, {R"({"value":""})", false, true},
      {R"({"value":1})", false, false},      {R"({"value":"true"})", false, true},
      {R"({"value":745})", false, false},    {R"({"value":null})", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(host::arg_bool(call_with(c.args), "value").ok(), c.boolean_ok);
    EXPECT_EQ(host::arg_string(call_with(c.args), "value").ok(), c.string_ok);
  }

  // The "got" part shows the value as JSON, so a string appears quoted and a number bare.
  auto call = call_with(R"({"time":745})");
  call.name = "set_reminder_time";
  EXPECT_EQ(
      host::arg_string(call, "time").error().message,
      "invalid arguments for command set_reminder_time: key time: expected a string, got 745");
  call.name = "set_reminder_enabled";
  call.args = host::Json::parse(R"({"enabled":"yes"})");
  EXPECT_EQ(host::arg_bool(call, "enabled").error().message,
            "invalid arguments for command set_reminder_enabled: key enabled: expected a boolean, "
            "got \"yes\"");
  EXPECT_EQ(*host::arg_string(call_with(R"({"value":"07:45"})"), "value"), "07:45");
  EXPECT_FALSE(*host::arg_bool(call_with(R"({"value":false})"), "value"));
}

// Plain types used only as keys in the state registry.
struct ClickPlayer {
  int sounds = 5;
};
struct DockState {
  bool enabled = false;
};

TEST(CommandArgs, StateParameterFindsRegisteredStateByType) {
  bare_app::BareApp app;
  auto player = std::make_shared<ClickPlayer>();
  // The registry holds the shared pointer itself, and the lookup hands back the same object, as
  // the pointer comparison below checks.
  ASSERT_TRUE(app.state().manage(player));

  auto call = call_with("{}");
  auto found = host::state_param<ClickPlayer>(app, call, "player");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->get(), player.get());

  // DockState was never managed, so the lookup fails with a message naming both the command and
  // the parameter.
  call.name = "get_dock_enabled";
  auto missing = host::state_param<DockState>(app, call, "state");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "command get_dock_enabled: parameter state needs state that was never registered");
}

}  // namespace
