// Building the application: shared state, services and their start.

#include "host/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/test_pages.h"

namespace {

// The flag lets the test tell which of two SoundState instances the state kept.
struct SoundState {
  bool enabled = true;
};
struct ReminderState {};
struct DockState {};

// The builder is given two SoundState values; the first is kept and the second is dropped without
// an error.
TEST(Application, SharedStateIsRegisteredOncePerType) {
  auto pages = test_pages::make_pages({{"/index.html", "<title>state</title>"}});
  auto first = std::make_shared<SoundState>(SoundState{true});
  host::Builder builder;
  builder.manage(first);
  builder.manage(std::make_shared<SoundState>(SoundState{false}));
  builder.manage(std::make_shared<ReminderState>());
  auto app = builder.build(test_pages::make_context(pages));
  ASSERT_TRUE(app.ok()) << app.error().message;

  auto& state = (*app)->state();
  // This compares shared pointers, so it checks that the exact first instance is stored, not just
  // an equal one.
  EXPECT_EQ(state.get<SoundState>(), first);
  EXPECT_NE(state.get<ReminderState>(), nullptr);
  EXPECT_EQ(state.get<DockState>(), nullptr);

  // Registering a type that is already present returns false and leaves the stored value in place
  // (enabled stays true). A new type returns true.
  EXPECT_FALSE(state.manage(std::make_shared<SoundState>(SoundState{false})));
  EXPECT_TRUE(state.get<SoundState>()->enabled);
  EXPECT_TRUE(state.manage(std::make_shared<DockState>()));
}

// Each init call appends "<name>;" to a log string the test owns, so the log shows the order of
// init calls. When fails_ is set, init returns an error. log_ is not owned, so the string must
// outlive the service.
class StartingService : public host::Service {
 public:
  StartingService(std::string name, std::string* log, bool fails)
      : name_(std::move(name)), log_(log), fails_(fails) {}
  std::string_view name() const override { return name_; }
  host::Result<void> init(host::App&) override {
    *log_ += name_ + ";";
    if (fails_) return host::make_error("no session bus");
    return {};
  }
  // It never claims a call, so it only takes part in startup.
  bool handle(host::App&, host::ServiceCall&) override { return false; }

 private:
  std::string name_;
  std::string* log_;
  bool fails_;
};

// These two types are separate so that App::service<T>() can look up each one on its own.
struct SqlLike : StartingService {
  using StartingService::StartingService;
};
struct ShortcutLike : StartingService {
  using StartingService::StartingService;
};

TEST(Application, ServicesStartInRegistrationOrderAndAFailureStopsTheBuild) {
  auto pages = test_pages::make_pages({{"/index.html", "<title>services</title>"}});
  // The log is declared outside the block so it outlives the first app, which is destroyed before
  // the second build starts.
  std::string log;
  {
    host::Builder builder;
    builder.service(std::make_unique<SqlLike>("sql", &log, false));
    builder.service(std::make_unique<ShortcutLike>("global_shortcut", &log, false));
    auto app = builder.build(test_pages::make_context(pages));
    ASSERT_TRUE(app.ok()) << app.error().message;
    EXPECT_EQ(log, "sql;global_shortcut;");
    EXPECT_NE((*app)->service<SqlLike>(), nullptr);
    EXPECT_NE((*app)->service<ShortcutLike>(), nullptr);
  }

  log.clear();
  auto failing_pages = test_pages::make_pages({{"/index.html", "<title>services</title>"}});
  host::Builder builder;
  builder.service(std::make_unique<SqlLike>("sql", &log, false));
  builder.service(std::make_unique<ShortcutLike>("global_shortcut", &log, true));
  auto app = builder.build(test_pages::make_context(failing_pages));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().message, "service global_shortcut failed to initialise: no session bus");
  // The failing service's init still ran and was logged, after "sql". The error takes the form
  // "service <name> failed to initialise: <message>".
  EXPECT_EQ(log, "sql;global_shortcut;");
}

TEST(ApplicationDeathTest, WithoutADisplayTheBuildFails) {
  // With the threadsafe style the death test re-runs the test binary, so the setenv below only
  // affects that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child starts afresh, so GTK has not opened a display there yet.
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4242", 1);
        auto pages = test_pages::make_pages({{"/index.html", "<title>none</title>"}});
        auto app = host::Builder().build(test_pages::make_context(pages));
        std::fprintf(stderr, "%s\n", app.ok() ? "built" : app.error().message.c_str());
        std::exit(app.ok() ? 0 : 3);
      },
      testing::ExitedWithCode(3), "cannot open display");
}

TEST(Application, OnlyTheExactAutomationArgumentCounts) {
  struct Case {
    std::vector<std::string> argv;
    // requested is the result expected when automation is compiled in.
    bool requested;  // in a build that accepts automation
  };
  const Case cases[] = {
      {{"tovali-mood-tracker"}, false},
      {{"tovali-mood-tracker", "--automation"}, true},
      {{"tovali-mood-tracker", "--verbose", "--automation"}, true},
      {{"tovali-mood-tracker", "--automation=1"}, false},
      {{"tovali-mood-tracker", "-automation"}, false},
      {{"--automation"}, false},  // argv[0] is the program, not an argument
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // The vector gives the strings the char* array layout that automation_requested takes.
    for (const auto& argument : c.argv) argv.push_back(const_cast<char*>(argument.c_str()));
#ifdef TOVALI_AUTOMATION
    const bool expected = c.requested;
#else
    const bool expected = false;
#endif
    // Printing the last argument identifies which case failed.
    EXPECT_EQ(host::automation_requested(static_cast<int>(argv.size()), argv.data()), expected)
        << c.argv.back();
  }
}

}  // namespace
