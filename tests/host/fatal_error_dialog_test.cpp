// The dialog that shows the error ending the program: what it shows, that
// the run waits for it, and that every way of closing it lets the program end
// with its status.

#include "host/application/fatal_error_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/fatal_error_dialogs.h"
#include "host/test_pages.h"

namespace {

using fatal_error_dialogs::Closing;
using fatal_error_dialogs::DialogCloser;

TEST(FatalErrorDialog, ASetupErrorIsShownUntilClosedThenTheRunEndsWithStatusOne) {
  const struct {
    const char* name;
    Closing closing;
  } cases[] = {
      {"its button", Closing::Button},
      {"Escape", Closing::Escape},
      {"the window manager's close", Closing::WindowManager},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto pages = test_pages::make_pages({{"/index.html", "<title>shown</title>"}});
    host::WindowDeclaration main;
    main.visible = true;
    bool main_was_visible = false;
    host::Builder builder;
    builder.on_setup([&](host::App& app) -> host::Result<void> {
      main_was_visible = app.find_window("main")->is_visible().value();
      return host::make_error("ctrl+alt+space is already grabbed by another program");
    });
    auto app = builder.build(test_pages::make_context(pages, {main}));
    ASSERT_TRUE(app.ok()) << app.error().message;

    DialogCloser user(row.closing);
    testing::internal::CaptureStderr();
    const int status = host::run(**app);
    const std::string stderr_text = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(stderr_text,
              "error: setup failed: ctrl+alt+space is already grabbed by another program\n");
    const auto& seen = user.seen();
    ASSERT_TRUE(seen.shown) << "the run ended without a dialog";
    EXPECT_EQ(seen.title, "Probe");
    EXPECT_EQ(seen.text, "setup failed: ctrl+alt+space is already grabbed by another program");
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"_Close"});
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(main_was_visible);
    EXPECT_TRUE(seen.others_hidden) << "the program's window stayed on the screen";
  }
}

class FailingService : public host::Service {
 public:
  std::string_view name() const override { return "probe"; }
  host::Result<void> init(host::App&) override {
    return host::make_error("100% of <b>%s</b> & gone");
  }
  bool handle(host::App&, host::ServiceCall&) override { return false; }
};

// A start that ends before its application runs shows the program's error
// through the same dialog, under the program's name, its text as it is:
// neither a format nor markup.
TEST(FatalErrorDialog, AnErrorBeforeTheRunIsShownAsItIsUnderTheProgramsName) {
  auto pages = test_pages::make_pages({{"/index.html", "<title>never</title>"}});
  host::Builder builder;
  builder.service(std::make_unique<FailingService>());
  auto app = builder.build(test_pages::make_context(pages));
  ASSERT_FALSE(app.ok());

  DialogCloser user(Closing::Button);
  host::show_fatal_error("failed to build the application: " + app.error().message);

  const auto& seen = user.seen();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Probe");
  EXPECT_EQ(seen.text,
            "failed to build the application: service probe failed to initialise: "
            "100% of <b>%s</b> & gone");
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"_Close"});
}

}  // namespace
