/*
 * Checks PermissionHolder, which uses a PagePermissionSet to decide whether a page may call a
 * service operation or run one of the program's own commands, and which file paths a call may
 * reach. A service call needs a grant whose window or web-view pattern and locality fit the page,
 * and no denial that also fits. check_service_call returns the admitting grants, and
 * check_file_path takes them to pick their operation scopes alongside the service's global scope.
 * Paths are judged where they lead once links are resolved, and each refusal carries a fixed
 * message.
 */
#include "host/core/permissions/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/json_args.h"
#include "host/core/permissions/operation_names.h"
#include "shell/scratch_folder.h"

namespace host {
namespace {

// All patterns in these tests are well formed; a refused one fails the current test through
// EXPECT_TRUE.
GlobPattern glob(std::string_view text) {
  auto pattern = GlobPattern::compile(text);
  EXPECT_TRUE(pattern.ok());
  return pattern.value();
}

// Builds a ServiceGrant that is local with no scope by default. A scope number links the grant to
// the entry of operation_scopes under that key.
ServiceGrant grant(std::vector<std::string_view> windows,
                   std::vector<std::string_view> webviews = {},
                   Locality locality = Locality::local(),
                   std::optional<std::uint64_t> scope = std::nullopt) {
  ServiceGrant g;
  for (auto w : windows) g.window_patterns.push_back(glob(w));
  for (auto v : webviews) g.webview_patterns.push_back(glob(v));
  g.locality = std::move(locality);
  g.scope_number = scope;
  return g;
}

constexpr std::string_view kLocal = "app://localhost/index.html";
constexpr std::string_view kRemote = "https://example.com/page";

// Service calls and commands are refused with this same text.
std::string refusal(std::string_view operation) {
  return "operation " + std::string(operation) + " is not allowed by the permission set";
}

TEST(PageLocality, OnlyTheAppOriginIsLocal) {
  struct Case {
    std::string_view url;
    bool local;
  };
  const std::vector<Case> cases{
      {"app://localhost/index.html", true},
      {"app://localhost", true},
      {"app://localhost/settings?x=1#y", true},
      {"APP://LocalHost/index.html", true},  // scheme and host carry no case
      {"app://localhost:80/index.html", false},
      {"app://localhost.example.com/", false},
      {"app://other/index.html", false},
      {"http://localhost/index.html", false},
      {"http://localhost:1420/", false},
      {"https://example.com/", false},
      {"about:blank", false},
      {"", false},
      {"app:/localhost/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_page(c.url), c.local) << c.url;
}

// Five operations carry grants, as the moved-holder test counts. svc.op has one grant per window
// pattern, so a window fits at most one of them. svc.denied has both a grant and a denial for
// main.
PermissionHolder sample_holder(bool own_commands_need_grants) {
  PagePermissionSet set;
  set.grants["svc.op"] = {grant({"main"}), grant({"tool-*"})};
  set.grants["svc.panel"] = {grant({}, {"panel-?"})};
  set.grants["svc.remote"] = {grant({"main"}, {}, Locality::remote(glob("https://example.com/*")))};
  set.grants["svc.denied"] = {grant({"main"})};
  set.denials["svc.denied"] = {grant({"main"})};
  set.grants["granted_command"] = {grant({"main"})};
  set.own_commands_need_grants = own_commands_need_grants;
  return PermissionHolder({}, std::move(set));
}

TEST(PermissionHolder, ServiceCallsNeedAnAdmittingGrant) {
  const PermissionHolder holder = sample_holder(false);
  struct Case {
    std::string_view operation, window, webview, url;
    // admitted is the number of grants the check should return.
    std::size_t admitted;  // 0: refused
  };
  // The svc.panel grant has no window patterns, so only a web-view label can admit it. A remote
  // grant admits only pages under its URL pattern, never the local page.
  const std::vector<Case> cases{
      {"svc.op", "main", "main", kLocal, 1},
      {"svc.op", "tool-7", "tool-7", kLocal, 1},
      {"svc.op", "other", "other", kLocal, 0},
      {"svc.op", "main", "main", kRemote, 0},           // local grant, remote page
      {"svc.panel", "anything", "panel-1", kLocal, 1},  // web-view label suffices
      {"svc.panel", "panel-1", "main", kLocal, 0},
      {"svc.remote", "main", "main", "https://example.com/a", 1},
      {"svc.remote", "main", "main", "https://example.org/a", 0},
      {"svc.remote", "main", "main", kLocal, 0},  // remote grant, local page
      {"svc.denied", "main", "main", kLocal, 0},  // a denial wins over a grant
      {"svc.missing", "main", "main", kLocal, 0},
      {ops::kChannelFetch, "nobody", "nobody", kRemote, 0},  // exempt: admitted, no grants
  };
  for (const auto& c : cases) {
    const auto result = holder.check_service_call(c.operation, c.window, c.webview, c.url);
    const std::string where =
        std::string(c.operation) + " from " + std::string(c.window) + " at " + std::string(c.url);
    // The exempt case is tested first, because its admitted value of 0 would otherwise expect a
    // refusal.
    if (c.operation == ops::kChannelFetch) {
      ASSERT_TRUE(result.ok()) << where;
      EXPECT_TRUE(result->empty());
    } else if (c.admitted == 0) {
      ASSERT_FALSE(result.ok()) << where;
      EXPECT_EQ(result.error().message, refusal(c.operation));
    } else {
      ASSERT_TRUE(result.ok()) << where << ": " << result.error().message;
      EXPECT_EQ(result->size(), c.admitted) << where;
    }
  }
}

// With the switch off, any own command runs from a local page and none runs from a remote one,
// even with a grant. With it on, only granted commands run, and only from a window the grant fits.
// A denial also stops a command.
TEST(PermissionHolder, OwnCommandsDependOnLocalityAndTheSwitch) {
  struct Case {
    bool need_grants;
    std::string_view command, window, url;
    bool runs;
  };
  const std::vector<Case> cases{
      {false, "any_command", "anything", kLocal, true},
      {false, "any_command", "main", kRemote, false},
      {false, "granted_command", "main", kRemote, false},  // its grant is for local pages
      {true, "any_command", "main", kLocal, false},
      {true, "granted_command", "main", kLocal, true},
      {true, "granted_command", "other", kLocal, false},
      {false, "svc.denied", "main", kLocal, false},
  };
  for (const auto& c : cases) {
    const PermissionHolder holder = sample_holder(c.need_grants);
    // The window label is passed as the web-view label too.
    const auto result = holder.check_command(c.command, c.window, c.window, c.url);
    EXPECT_EQ(result.ok(), c.runs) << c.command << " from " << c.window << " at " << c.url;
    if (!result.ok()) {
      EXPECT_EQ(result.error().message, refusal(c.command));
    }
  }
}

// A default holder has no grants, yet it runs local commands as a holder with the switch off does.
TEST(PermissionHolder, AnEmptyHolderRefusesServicesButRunsLocalCommands) {
  const PermissionHolder holder;
  EXPECT_FALSE(holder.check_service_call("app.version", "main", "main", kLocal).ok());
  EXPECT_TRUE(holder.check_command("get_db_url", "main", "main", kLocal).ok());
  EXPECT_FALSE(holder.check_command("get_db_url", "main", "main", kRemote).ok());
}

TEST(PermissionHolder, FilePathsFollowTheScopesOfTheAdmittingGrants) {
  PagePermissionSet set;
  // Scope number 1 links this grant to operation_scopes[1].
  set.grants[std::string(ops::fs::kWriteTextFile)] = {grant({"main"}, {}, Locality::local(), 1)};
  OperationScope home;
  // $HOME stands for the home folder passed to check_file_path. ** crosses folders, and the deny
  // rule wins over the allow rule.
  home.allow.push_back({{"path", "$HOME/**"}});
  home.deny.push_back({{"path", "$HOME/.ssh/**"}});
  set.operation_scopes[1] = home;
  OperationScope global;
  global.allow.push_back({{"path", "/srv/exports/*.csv"}});
  set.global_scopes["fs"] = global;
  const PermissionHolder holder({}, std::move(set));

  const auto grants = holder.check_service_call(ops::fs::kWriteTextFile, "main", "main", kLocal);
  ASSERT_TRUE(grants.ok());
  struct Case {
    std::string_view path;
    bool allowed;
  };
  // Paths are normalised before matching, so "." and ".." collapse. A sibling whose name merely
  // extends home's name is not under home, and relative or empty paths are refused.
  const std::vector<Case> cases{
      {"/home/ana/export.csv", true},
      {"/home/ana/a/b/c/d/export.csv", true},
      {"/home/ana/./docs/../export.csv", true},
      {"/home/ana/.ssh/authorized_keys", false},  // denied below an allowed folder
      {"/home/ana/docs/../.ssh/config", false},
      {"/home/ana/../bob/x.csv", false},
      {"/home/anabel/x.csv", false},     // a sibling that shares the prefix
      {"/srv/exports/moods.csv", true},  // the service's global scope
      {"/srv/exports/moods.txt", false},
      {"/srv/exports/sub/moods.csv", false},
      {"/etc/passwd", false},
      {"relative/x.csv", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The third argument is the folder that $HOME is replaced with.
    const auto result = holder.check_file_path(grants.value(), c.path, "/home/ana");
    EXPECT_EQ(result.ok(), c.allowed) << c.path;
    if (!result.ok()) {
      // The path appears in the refusal through shown_name, so long or odd paths come out cut and
      // escaped.
      EXPECT_EQ(result.error().message, "forbidden path: " + host::json_args::shown_name(c.path));
    }
  }

  // Without the grant's scope only the global scope applies.
  EXPECT_FALSE(holder.check_file_path({}, "/home/ana/export.csv", "/home/ana").ok());
  // With no grants at all, the global scope of fs still admits its pattern; * does not cross into
  // a subfolder.
  EXPECT_TRUE(holder.check_file_path({}, "/srv/exports/a.csv", "/home/ana").ok());
}

// The same rule on real folders: a path is judged by where it leads once
// every existing component is resolved, not by how it is spelt.
TEST(PermissionHolder, FilePathsAreJudgedWhereTheyLead) {
  namespace fs = std::filesystem;
  // The links made below: out leads to a folder outside home, in points to docs by a relative
  // target, secret.csv points to a file outside, dangling.csv points to a missing file outside,
  // and ana-link is a link to home itself.
  const shell_test::ScratchFolder scratch;
  const fs::path root = scratch.path();
  const fs::path home = root / "ana";
  fs::create_directories(home / "docs");
  fs::create_directories(root / "ana2");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "secret.csv") << "x";
  fs::create_directory_symlink(root / "outside", home / "out");
  fs::create_directory_symlink("docs", home / "in");
  fs::create_symlink(root / "outside" / "secret.csv", home / "secret.csv");
  fs::create_symlink(root / "nowhere" / "x.csv", home / "dangling.csv");
  fs::create_directory_symlink(home, root / "ana-link");

  PagePermissionSet set;
  set.grants[std::string(ops::fs::kWriteTextFile)] = {grant({"main"}, {}, Locality::local(), 1)};
  OperationScope scope;
  scope.allow.push_back({{"path", "$HOME/**"}});
  set.operation_scopes[1] = scope;
  const PermissionHolder holder({}, std::move(set));
  const auto grants = holder.check_service_call(ops::fs::kWriteTextFile, "main", "main", kLocal);
  ASSERT_TRUE(grants.ok());

  struct Case {
    std::string path;
    std::string leads_to;  // empty: refused
    fs::path home_as_given;
  };
  const std::string h = home.string();
  const std::string r = root.string();
  // ".." is applied after the link before it is resolved, so out/.. lands beside home, not in it.
  // A dangling link is judged by its target even though that target does not exist. A home given
  // as a link is resolved before matching.
  const std::vector<Case> cases{
      {h + "/export.csv", h + "/export.csv", home},
      {h + "/docs/a/b/c/export.csv", h + "/docs/a/b/c/export.csv", home},  // any depth
      {h + "/docs/../export.csv", h + "/export.csv", home},
      {h + "/../outside/x.csv", "", home},
      {h + "/missing/../../outside/x.csv", "", home},
      {h + "/in/x.csv", h + "/docs/x.csv", home},  // a link that stays inside
      {h + "/out/x.csv", "", home},                // a folder link that points out
      {h + "/out/../x.csv", "", home},             // ".." climbs out of the link's target
      {h + "/secret.csv", "", home},               // a file link that points out
      {h + "/dangling.csv", "", home},             // points out to a file not there yet
      {h + "/missing/../out/x.csv", "", home},     // back up into a link below a missing folder
      {r + "/ana2/x.csv", "", home},               // a sibling whose name starts like home's
      {r + "/ana", r + "/ana", home},
      {h + "/export.csv", h + "/export.csv", root / "ana-link"},  // home itself is a link
      {h + std::string("/x\0.csv", 7), "", home},                 // a NUL byte
  };
  for (const auto& c : cases) {
    const auto result = holder.check_file_path(grants.value(), c.path, c.home_as_given);
    EXPECT_EQ(result.ok(), !c.leads_to.empty()) << c.path;
    if (result.ok()) {
      // On success the result is the resolved path, for example in/x.csv becomes docs/x.csv.
      EXPECT_EQ(result.value(), fs::path(c.leads_to)) << c.path;
    } else {
      EXPECT_EQ(result.error().message, "forbidden path: " + host::json_args::shown_name(c.path));
    }
  }
}

// $UNKNOWN cannot be expanded. A deny rule that cannot be read refuses every path, even one the
// allow rule admits.
TEST(PermissionHolder, UnreadableDenyRulesRefuseEverything) {
  PagePermissionSet set;
  OperationScope scope;
  scope.allow.push_back({{"path", "$HOME/**"}});
  scope.deny.push_back({{"path", "$UNKNOWN/**"}});
  set.operation_scopes[7] = scope;
  const PermissionHolder holder({}, std::move(set));
  const std::vector<ServiceGrant> grants{grant({"main"}, {}, Locality::local(), 7)};
  EXPECT_FALSE(holder.check_file_path(grants, "/home/ana/x", "/home/ana").ok());
}

// After the move, the second holder admits the same call and holds all five grant entries of the
// sample set.
TEST(PermissionHolder, KeepsItsSetWhenMoved) {
  PermissionHolder first = sample_holder(false);
  PermissionHolder second = std::move(first);
  EXPECT_TRUE(second.check_service_call("svc.op", "main", "main", kLocal).ok());
  EXPECT_EQ(second.permission_set().grants.size(), 5u);
}

}  // namespace
}  // namespace host
