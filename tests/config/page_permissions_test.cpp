/*
 * Checks the permission holder built into the application context against the pages that call it.
 * It covers which operations a window's page may invoke, as service calls or as own commands,
 * depending on its label and address. It also checks how many grants each service gets and that
 * every grant names an operation its catalogue describes. The last test checks that the one scoped
 * grant keeps file writes inside the home folder. Each test reads the holder from a fresh context
 * built with an empty asset set.
 */
#include "config/page_permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/program_context.h"
#include "host/core/permissions/operation_names.h"
#include "host/core/permissions/permission_catalogues.h"

namespace config {
namespace {

// A page address the holder treats as local; used wherever a case does not vary the address.
constexpr std::string_view kLocalPage = "app://localhost/index.html";

// The exact refusal text expected for both service calls and own commands, e.g. refusal("window.")
// gives "operation window. is not allowed by the permission set".
std::string refusal(std::string_view operation) {
  return "operation " + std::string(operation) + " is not allowed by the permission set";
}

// Reduces glob patterns to their source text so grant lists can be compared with EXPECT_EQ.
std::vector<std::string> labels_of(const std::vector<host::GlobPattern>& patterns) {
  std::vector<std::string> labels;
  for (const auto& pattern : patterns) labels.push_back(pattern.text());
  return labels;
}

class PagePermissionsTest : public ::testing::Test {
 protected:
  // holder is a reference into ctx, so ctx must stay declared first: members are initialized in
  // declaration order.
  host::ApplicationContext ctx = build_app_context(host::AssetSet());
  const host::PermissionHolder& holder = ctx.permissions;
};

// What a page meets: every call goes through the context's holder with the
// caller's labels and address.
TEST_F(PagePermissionsTest, AdmitsAndRefusesPageCalls) {
  // Each case records two expectations because the holder judges a name twice: as a service call
  // that needs a grant, and as an own command that only needs a local page.
  enum class Expect { Admitted, Refused };
  struct Case {
    std::string operation;
    std::string window;
    std::string url;
    Expect service;  // the operation as a service call
    Expect command;  // an own command from the same page
  };
  std::vector<Case> cases;

  const std::vector<std::string> granted_windows{"main", "settings"};
  // Near-miss labels show that window matching is exact and case-sensitive; no prefix, trailing
  // space or empty label is admitted.
  const std::vector<std::string> other_windows{"Main",    "SETTINGS",  "mainx",  "main ",
                                               "setting", "settingsx", "keypad", ""};
  // A query and a fragment don't make a local page remote.
  const std::vector<std::string> local_pages{"app://localhost/index.html", "app://localhost/",
                                             "app://localhost/index.html?view=grid#today"};
  // Another scheme, another host, a port on the local scheme or a non-network page each make the
  // address remote.
  const std::vector<std::string> remote_pages{
      "https://example.com/",  "http://localhost:1420/",       "app://localhost:1420/index.html",
      "app://evil/index.html", "file:///usr/share/index.html", "about:blank"};

  for (const auto operation : granted_operations()) {
    for (const auto& window : granted_windows)
      for (const auto& url : local_pages)
        cases.push_back({std::string(operation), window, url, Expect::Admitted, Expect::Admitted});
    // A wrong label refuses the service call but not the own command, which ignores labels.
    for (const auto& window : other_windows)
      cases.push_back({std::string(operation), window, std::string(kLocalPage), Expect::Refused,
                       Expect::Admitted});
    for (const auto& window : granted_windows)
      for (const auto& url : remote_pages)
        cases.push_back({std::string(operation), window, url, Expect::Refused, Expect::Refused});
  }

  // Operations that no grant names; the list holds names of real services as well as malformed
  // ones.
  const std::vector<std::string_view> never_granted{
      host::ops::global_shortcut::kRegister, host::ops::global_shortcut::kUnregister,
      host::ops::global_shortcut::kIsRegistered, host::ops::fs::kReadTextFile,
      host::ops::fs::kReadFile, host::ops::fs::kMkdir, host::ops::fs::kRemove,
      host::ops::fs::kWriteFile, host::ops::fs::kExists, host::ops::window::kShow,
      host::ops::window::kSetPosition, host::ops::window::kMinimize, host::ops::window::kMaximize,
      host::ops::window::kCreate, host::ops::window::kSetTitle, host::ops::webview::kCreate,
      host::ops::webview::kClose, host::ops::app::kShow, host::ops::app::kSetTheme,
      host::ops::app::kDefaultWindowIcon,
      // Misspelled or made-up operations of granted services: refused, not
      // left for the dispatcher to call "not found".
      "window.set_sizee", "sql.opne", "app.versions", "updater.check ", "window.", "window", "sql",
      ".open", "nonexistent.operation"};
  for (const auto operation : never_granted)
    for (const auto& window : granted_windows) {
      // From a local page the own command still passes, since commands are checked by address
      // alone.
      cases.push_back({std::string(operation), window, std::string(kLocalPage), Expect::Refused,
                       Expect::Admitted});
      cases.push_back({std::string(operation), window, "https://example.com/", Expect::Refused,
                       Expect::Refused});
    }

  // The channel-data fetch carries the updater's progress; it needs no grant.
  for (const auto& window : {"main", "settings", "other"})
    cases.push_back({std::string(host::ops::kChannelFetch), window, std::string(kLocalPage),
                     Expect::Admitted, Expect::Admitted});

  for (const auto& c : cases) {
    const std::string where = c.operation + " from window \"" + c.window + "\" at " + c.url;
    // The window label is passed for both label arguments, so each case tests one label.
    const auto service = holder.check_service_call(c.operation, c.window, c.window, c.url);
    if (c.service == Expect::Admitted) {
      // The streamed message is built only when the expectation fails, so error() is read only for
      // a refused call.
      EXPECT_TRUE(service.ok()) << where << ": " << service.error().message;
    } else {
      EXPECT_FALSE(service.ok()) << where;
      // EXPECT_FALSE does not stop the test, so this guard keeps the message check off an admitted
      // result.
      if (!service.ok()) {
        EXPECT_EQ(service.error().message, refusal(c.operation)) << where;
      }
    }

    // The same name sent as an own command (a misspelled one included):
    // local pages pass the check, the dispatcher then answers not-found.
    const auto command = holder.check_command(c.operation, c.window, c.window, c.url);
    EXPECT_EQ(command.ok(), c.command == Expect::Admitted) << "command " << where;
    if (!command.ok()) {
      EXPECT_EQ(command.error().message, refusal(c.operation)) << "command " << where;
    }
  }

  // Names the host never registered, such as the misspelled "get_db_ulr", pass from any label at a
  // local page and fail from the development server address: the command check looks only at the
  // address.
  for (const auto& command : {"get_db_url", "open_settings_window", "get_db_ulr"}) {
    EXPECT_TRUE(holder.check_command(command, "keypad", "keypad", kLocalPage).ok()) << command;
    EXPECT_FALSE(holder.check_command(command, "main", "main", "http://localhost:1420/").ok())
        << command;
  }
}

// For every granted operation, the settings window must receive the same grants, in the same
// order, as main, compared by scope number and window patterns.
TEST_F(PagePermissionsTest, SettingsIsAdmittedExactlyLikeMain) {
  for (const auto operation : granted_operations()) {
    const auto from_main = holder.check_service_call(operation, "main", "main", kLocalPage);
    const auto from_settings =
        holder.check_service_call(operation, "settings", "settings", kLocalPage);
    ASSERT_TRUE(from_main.ok() && from_settings.ok()) << operation;
    ASSERT_EQ(from_main->size(), from_settings->size()) << operation;
    for (std::size_t i = 0; i < from_main->size(); ++i) {
      EXPECT_EQ((*from_main)[i].scope_number, (*from_settings)[i].scope_number) << operation;
      EXPECT_EQ(labels_of((*from_main)[i].window_patterns),
                labels_of((*from_settings)[i].window_patterns));
    }
  }
}

TEST_F(PagePermissionsTest, GrantsOperationsPerServiceAsTheTableCounts) {
  const auto set = holder.permission_set();
  // 130 is the sum of the per-service counts below: 8 + 4 + 33 + 4 + 5 + 22 + 12 + 8 + 1 + 4 + 3 +
  // 3 + 1 + 16 + 2 + 4.
  EXPECT_EQ(set.grants.size(), 130u);
  EXPECT_TRUE(set.denials.empty());
  EXPECT_TRUE(set.global_scopes.empty());
  // Own commands skip the grant table, which is why the command expectations above ignore the
  // label.
  EXPECT_FALSE(set.own_commands_need_grants);

  std::map<std::string, int> per_service;
  // Grants are keyed by operation name; the service is the text before the first dot, so a name
  // without a dot fails at once.
  for (const auto& [operation, grants] : set.grants) {
    const auto dot = operation.find('.');
    ASSERT_NE(dot, std::string::npos) << operation;
    ++per_service[operation.substr(0, dot)];

    ASSERT_EQ(grants.size(), 1u) << operation;
    const auto& grant = grants.front();
    EXPECT_EQ(labels_of(grant.window_patterns), (std::vector<std::string>{"main", "settings"}))
        << operation;
    EXPECT_TRUE(grant.webview_patterns.empty()) << operation;
    EXPECT_TRUE(grant.locality.is_local()) << operation;
    // Only the text-file write carries a scope, number 1, which the checks after the loop look up
    // in operation_scopes.
    if (operation == host::ops::fs::kWriteTextFile) {
      EXPECT_EQ(grant.scope_number, std::optional<std::uint64_t>(1)) << operation;
    } else {
      EXPECT_FALSE(grant.scope_number.has_value()) << operation;
    }
  }
  const std::map<std::string, int> expected{
      {"app", 8},      {"event", 4},         {"window", 33},   {"webview", 4},
      {"image", 5},    {"menu", 22},         {"tray", 12},     {"path", 8},
      {"resource", 1}, {"sql", 4},           {"autostart", 3}, {"dialog", 3},
      {"fs", 1},       {"notification", 16}, {"process", 2},   {"updater", 4}};
  EXPECT_EQ(per_service, expected);

  ASSERT_EQ(set.operation_scopes.size(), 1u);
  const auto& scope = set.operation_scopes.at(1);
  ASSERT_EQ(scope.allow.size(), 1u);
  // The one allowed entry limits paths to anything under $HOME;
  // TheTextFileWriteStaysInsideTheHomeFolder tests how it is matched.
  EXPECT_EQ(scope.allow.front(), (nlohmann::json{{"path", "$HOME/**"}}));
  EXPECT_TRUE(scope.deny.empty());
}

// Each operation in this list must be admitted from main at the local page, so a missing grant
// fails here by name.
TEST_F(PagePermissionsTest, GrantsTheOperationsThePagesCall) {
  using namespace host::ops;
  for (const auto operation : {app::kVersion,
                               event::kListen,
                               event::kUnlisten,
                               window::kSetSize,
                               window::kHide,
                               window::kClose,
                               window::kSetFocus,
                               window::kStartDragging,
                               window::kOuterSize,
                               window::kInnerSize,
                               window::kScaleFactor,
                               sql::kOpen,
                               sql::kSelect,
                               sql::kExecute,
                               sql::kClose,
                               dialog::kSave,
                               fs::kWriteTextFile,
                               updater::kCheck,
                               updater::kDownloadAndInstall,
                               process::kRelaunch,
                               process::kExit}) {
    EXPECT_TRUE(holder.check_service_call(operation, "main", "main", kLocalPage).ok()) << operation;
  }
}

// Cross-checks grants against the holder's catalogues. Every described operation needs a
// description, and every non-core default-set member and every granted operation must be described
// by its own service. The core catalogue must come last.
TEST_F(PagePermissionsTest, EveryGrantNamesAnOperationItsServiceDescribes) {
  const auto catalogues = holder.catalogues();
  std::vector<std::string_view> names;
  std::map<std::string, std::set<std::string>> described;
  for (const auto& catalogue : catalogues) {
    names.emplace_back(catalogue.name);
    for (const auto& operation : catalogue.operations) {
      EXPECT_FALSE(operation.description.empty()) << operation.name;
      described[std::string(catalogue.name)].emplace(operation.name);
    }
    // Core is skipped because its default set, checked at the end, is made of other catalogues'
    // members, which are not described under core.
    if (catalogue.name == host::kCoreCatalogue) continue;
    for (const auto& member : catalogue.default_set)
      EXPECT_TRUE(described[std::string(catalogue.name)].contains(std::string(member))) << member;
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), host::kCoreCatalogue);

  for (const auto operation : granted_operations()) {
    // With no dot, find returns npos and the whole name becomes the service; described's
    // operator[] then yields an empty set, so the expectation fails.
    const std::string service(operation.substr(0, operation.find('.')));
    EXPECT_TRUE(described[service].contains(std::string(operation)))
        << operation << " is not in its catalogue";
  }

  // "core" gathers the default sets of the nine catalogues that make it up.
  std::set<std::string> built_in_defaults;
  // The union of the nine named catalogues' default sets must equal core's default set, no more
  // and no less.
  for (const auto& catalogue : catalogues)
    if (std::set<std::string_view>{"app", "event", "image", "menu", "path", "resource", "tray",
                                   "webview", "window"}
            .contains(catalogue.name))
      built_in_defaults.insert(catalogue.default_set.begin(), catalogue.default_set.end());
  const auto& core = catalogues.back();
  EXPECT_EQ(std::set<std::string>(core.default_set.begin(), core.default_set.end()),
            built_in_defaults);
}

// Runs the write grant's scope against paths under a fixed home folder. "." and ".." parts are
// resolved before the test, and the folder must match whole path components. Case counts, and
// relative paths are refused.
TEST_F(PagePermissionsTest, TheTextFileWriteStaysInsideTheHomeFolder) {
  const auto grants =
      holder.check_service_call(host::ops::fs::kWriteTextFile, "main", "main", kLocalPage);
  ASSERT_TRUE(grants.ok());
  const std::filesystem::path home = "/home/ana";
  struct Case {
    std::string path;
    bool accepted;
  };
  // The neighbouring folder whose name merely starts with the home folder's name shows that
  // matching is not a plain string prefix.
  const std::vector<Case> cases{
      {"/home/ana/mood-export-2024-05-01.csv", true},
      {"/home/ana/Documents/exports/2024/may/moods.csv", true},
      {"/home/ana/.hidden/moods.csv", true},
      {"/home/ana/./Documents/../moods.csv", true},
      {"/home/ana/../bob/moods.csv", false},
      {"/home/ana/Documents/../../ana2/moods.csv", false},
      {"/home/anabel/moods.csv", false},
      {"/home/Ana/moods.csv", false},
      {"/tmp/moods.csv", false},
      {"/mnt/usb/moods.csv", false},
      {"/moods.csv", false},
      {"Documents/moods.csv", false},
  };
  for (const auto& c : cases) {
    const auto result = holder.check_file_path(grants.value(), c.path, home);
    EXPECT_EQ(result.ok(), c.accepted) << c.path;
    if (!result.ok()) {
      EXPECT_TRUE(result.error().message.ends_with(c.path)) << result.error().message;
      EXPECT_EQ(result.error().message, "forbidden path: " + c.path);
    }
  }

  // A grant without the scope admits no path at all.
  const auto sql_grants =
      holder.check_service_call(host::ops::sql::kOpen, "main", "main", kLocalPage);
  ASSERT_TRUE(sql_grants.ok());
  EXPECT_FALSE(holder.check_file_path(sql_grants.value(), "/home/ana/moods.csv", home).ok());
}

}  // namespace
}  // namespace config
