// The program's entry: registers the host services, the click-sound flag,
// the command handler and the setup routine, builds the application from the
// compiled-in context and runs the event loop until the user quits. It reads
// no settings file; the setup routine does that once the loop runs.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "config/program_context.h"
#include "host/app.h"
#include "shell/commands.h"
#include "shell/database/mood_database.h"
#include "shell/keypad_window/main_window.h"
#include "shell/page_assets.h"
#include "shell/program_services.h"
#include "shell/setup.h"
#include "shell/state/sound_state.h"

namespace {

// A start that never reached the event loop ends with its own status, apart
// from 0 (the user quit) and 1 (setup or a fatal check stopped the running
// program), so whoever started the program (a login session, a script) can
// tell that it never came up.
constexpr int kStartupFailure = 101;

// The keypad panel's corner radius in the page's style sheet (#keypad).
constexpr int kPanelCornerRadius = 14;
// Set to "1", the pages' console messages are copied to standard output.
constexpr const char* kPageConsoleVariable = "TOVALI_PAGE_CONSOLE";

int fail_startup(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  host::show_fatal_error(text);
  return kStartupFailure;
}

}  // namespace

#ifdef TOVALI_AUTOMATION
int main(int argc, char** argv) {
#else
int main() {
#endif
  const std::string url = shell::database_url();

  host::Builder builder;
#ifdef TOVALI_AUTOMATION
  // Test builds only: WebDriver starts the program with --automation.
  builder.automation(host::automation_requested(argc, argv), std::string(shell::kMainWindowLabel));
#endif
  builder.panel_corner_radius(kPanelCornerRadius);
  builder.page_console_variable(kPageConsoleVariable);
  builder.services(shell::program_services(url));
  builder.manage(std::make_shared<shell::SoundState>(true));
  builder.on_command(shell::dispatch_command);
  builder.on_setup(shell::setup_app);

  std::unique_ptr<host::ApplicationContext> context;
  try {
    context =
        std::make_unique<host::ApplicationContext>(config::build_app_context(shell::page_assets()));
  } catch (const std::exception& error) {
    return fail_startup(std::string("failed to build the application context: ") + error.what());
  } catch (...) {
    return fail_startup("failed to build the application context: an unknown exception");
  }

  auto app = builder.build(std::move(*context));
  if (!app) return fail_startup("failed to build the application: " + app.error().message);
  return host::run(*app.value());
}
