// The page bridge end to end: a real web view runs a small page that calls
// the host, and the page's own report comes back through its title.

#include "host/bridge/page_bridge.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/app.h"
#include "host/application/host_window.h"
#include "host/bridge/command_args.h"
#include "host/core/json_args.h"
#include "host/fatal_error_dialogs.h"
#include "host/gobject_ptr.h"
#include "host/private_desktop.h"
#include "host/services/sql_service.h"
#include "host/services/updater_service.h"
#include "host/test_pages.h"

namespace {

using host::Json;
using namespace std::chrono_literals;

// A module script can use top-level await, which the page scripts below rely on. The title stays
// "probe" until the script sets one.
const char* const kDocument = R"(<!doctype html><html><head><title>probe</title>
<script type="module" crossorigin src="/assets/probe.js"></script></head><body>probe</body></html>)";

// Every call the page makes, with what it got back, ends up in the report.
const char* const kProbeScript = R"JS(
const post = (message) => window.webkit.messageHandlers.host.postMessage(
    typeof message === "string" ? message : JSON.stringify(message));
const outcome = async (message) => {
  try { return { value: await post(message) }; } catch (error) { return { error: error.message }; }
};
const report = { labels: window.__HOST__, secure: window.isSecureContext };
document.title = "posting";
report.greet = await outcome({ kind: "command", name: "greet", args: { who: "page" } });
report.unknown_command = await outcome({ kind: "command", name: "Greet", args: {} });
report.bad_argument = await outcome({ kind: "command", name: "greet", args: { who: 7 } });
report.dropped = await outcome({ kind: "command", name: "drop", args: {} });
report.from_worker = await outcome({ kind: "command", name: "later", args: {} });
report.malformed = await outcome("not json");
report.version = await outcome({ kind: "service", name: "app.version", args: {} });
report.refused = await outcome({ kind: "service", name: "window.show", args: {} });
report.misspelled = await outcome({ kind: "service", name: "app.versoin", args: {} });
report.unanswered = await outcome({ kind: "service", name: "updater.install", args: {} });

const deliveries = [];
window.__hostDeliver = (message) => deliveries.push(message);
const until = async (test) => { while (!test()) await new Promise((r) => setTimeout(r, 10)); };
report.listener = await outcome({ kind: "service", name: "event.listen", args: { event: "sound-toggled", target: "any" } });
await post({ kind: "command", name: "emit", args: { event: "sound-toggled", payload: false } });
await post({ kind: "command", name: "emit", args: { event: "other", payload: 1 } });
report.streamed = await outcome({ kind: "service", name: "probe.stream", args: { channel: 7 } });
await until(() => deliveries.length >= 4);
report.deliveries = deliveries;

const missing = await fetch("/assets/nope.js");
report.nope = { type: missing.headers.get("content-type"), document: (await missing.text()).includes("<title>probe") };
document.title = "done:" + JSON.stringify(report);
)JS";

// A host service of the test: "stream" sends three channel messages from a
// worker thread, then answers from there too.
class ProbeService : public host::Service {
 public:
  // Operations addressed as "probe.<name>" reach handle() with call.operation set to the part
  // after the dot, as "probe.stream" does here.
  std::string_view name() const override { return "probe"; }
  // Returning false declines the operation. Returning true takes the call, and its responder must
  // then be answered, either here or later.
  bool handle(host::App& app, host::ServiceCall& call) override {
    if (call.operation != "stream") return false;
    // A call without a channel is rejected on the spot.
    if (!call.channel) {
      call.responder->reject("no channel");
      return true;
    }
    // The channel and the responder are copied into the task, which runs after handle() returns.
    // The page therefore gets three channel messages, {"n":1} to {"n":3}, before the answer
    // "sent".
    app.spawn([channel = call.channel, responder = call.responder] {
      for (int n = 1; n <= 3; ++n) channel->send({{"n", n}});
      responder->resolve("sent");
    });
    return true;
  }
};

// State shared by the setup hook and the command handler, read after the run ends.
struct Observed {
  bool setup_returned = false;
  std::string greet_window;
  // Copies setup_returned at the moment greet arrives, so true proves the page's call waited for
  // setup to finish.
  bool greeted_after_setup = false;
  std::string title;
};

// Empty when the window is missing, destroyed or has no title, so polling callers never
// dereference null.
std::string current_title(host::App& app, const char* label) {
  auto window = host::find_host_window(app, label);
  if (!window || window->is_destroyed()) return "";
  const char* title = webkit_web_view_get_title(window->web_view());
  return title ? title : "";
}

// A main-loop source of the test, removed with the test even when it is
// still waiting.
class Source {
 public:
  // Id 0 means that no source is held.
  explicit Source(guint id = 0) : id_(id) {}
  // Assigning a new id first removes any source already held.
  Source& operator=(guint id) {
    remove();
    id_ = id;
    return *this;
  }
  ~Source() { remove(); }

 private:
  void remove() {
    // A timeout that returned G_SOURCE_REMOVE no longer exists, so the id is looked up before it
    // is removed.
    if (id_ && g_main_context_find_source_by_id(nullptr, id_)) g_source_remove(id_);
    id_ = 0;
  }
  guint id_;
};

// Ends the loop once `label`'s title starts with `prefix`, or with status 99
// after a while.
void exit_when_title(host::App& app, const char* label, std::string prefix, std::string* title,
                     Source& deadline) {
  auto window = host::find_host_window(app, label);
  // Heap state for the title handler; the destroy notify deletes it when the handler is
  // disconnected.
  struct Watch {
    host::App* app;
    std::string prefix;
    std::string* title;
  };
  g_signal_connect_data(
      window->web_view(), "notify::title",
      G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        const char* now = webkit_web_view_get_title(view);
        if (now && std::string(now).rfind(watch->prefix, 0) == 0) {
          *watch->title = now;
          watch->app->exit(0);
        }
      }),
      new Watch{&app, std::move(prefix), title},
      [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
  // Only a guard against a page that never finishes: the hostile page posts
  // several 32 MiB messages, which take half a minute on a loaded machine.
  deadline = g_timeout_add_seconds(
      120,
      [](gpointer data) -> gboolean {
        // Status 99 makes the caller's ASSERT_EQ(run, 0) fail and print the last title.
        static_cast<host::App*>(data)->exit(99);
        return G_SOURCE_REMOVE;
      },
      &app);
}

// Returns false for names it does not know; the page then gets "<name> not found", as the test
// expects for "Greet".
bool handle_command(Observed& observed, host::App& app, host::CommandCall& call) {
  if (call.name == "greet") {
    observed.greet_window = call.window_label;
    observed.greeted_after_setup = observed.setup_returned;
    // A wrong type yields an error naming the key and the value, e.g. "key who: expected a string,
    // got 7".
    auto who = host::arg_string(call, "who");
    if (!who) {
      call.responder->reject(who.error().message);
      return true;
    }
    call.responder->resolve({{"hello", *who}});
    return true;
  }
  if (call.name == "drop") return true;  // takes the call and never answers it
  if (call.name == "later") {
    // The answer comes from a worker thread 20 ms later, and the page gets 42.
    app.spawn([responder = call.responder] {
      std::this_thread::sleep_for(20ms);
      responder->resolve(42);
    });
    return true;
  }
  // Passes the page's event and payload on to app.emit and answers with null, or with emit's
  // error.
  if (call.name == "emit") {
    const auto event = call.args.at("event").get<std::string>();
    auto emitted = app.emit(event, call.args.at("payload"));
    if (emitted)
      call.responder->resolve(nullptr);
    else
      call.responder->reject(emitted.error().message);
    return true;
  }
  return false;
}

// One page exercises commands, services, permissions, worker replies, events, channels and the
// asset fallback. Its final title carries a JSON report of every outcome.
TEST(PageBridge, CommandsAndServiceCallsRoundTrip) {
  auto pages =
      test_pages::make_pages({{"/index.html", kDocument}, {"/assets/probe.js", kProbeScript}});
  host::WindowDeclaration main;
  main.label = "main";
  main.title = "Probe";
  main.width = 350;
  main.height = 310;
  main.visible = false;
  auto context = test_pages::make_context(
      pages, {main},
      test_pages::grants({"app.version", "event.listen", "probe.stream", "updater.install"},
                         {"main"}));
  // The configuration that register_updater reads during setup.
  context.configuration.services["updater"] = {
      {"endpoints", {"https://updates.example.com/latest.json"}}, {"pubkey", "a-key"}};

  Observed observed;
  Source deadline;
  host::Builder builder;
  builder.service(std::make_unique<ProbeService>());
  builder.on_command(
      [&](host::App& app, host::CommandCall& call) { return handle_command(observed, app, call); });
  // Setup runs while the page is already loading, so the page's calls arrive before setup returns.
  builder.on_setup([&](host::App& app) -> host::Result<void> {
    if (!app.find_window("main")) return host::make_error("no main window");
    if (auto updater = host::register_updater(app); !updater) return updater;
    // The watcher is attached before the wait below, so the final title cannot be missed.
    exit_when_title(app, "main", "done:", &observed.title, deadline);
    // The page starts calling while setup still runs; its calls must wait.
    if (!private_desktop::run_until([&] { return current_title(app, "main") == "posting"; }, 20s))
      return host::make_error("the page never started");
    // A further 300 ms with the page's calls pending: a greet answered during setup would leave
    // greeted_after_setup false.
    private_desktop::run_for(300ms);
    observed.setup_returned = true;
    return {};
  });
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.ok()) << app.error().message;
  // run returns 0 from the title watcher and 99 from the deadline.
  ASSERT_EQ(host::run(**app), 0) << "the page did not finish; title: "
                                 << current_title(**app, "main");

  EXPECT_EQ(observed.greet_window, "main");
  EXPECT_TRUE(observed.greeted_after_setup);
  // Everything after "done:" is the page's JSON report.
  const Json report = Json::parse(observed.title.substr(std::string("done:").size()));
  SCOPED_TRACE(report.dump(2));

  // window.__HOST__ exposes the window's label and the web view's label to the page.
  EXPECT_EQ(report["labels"], Json({{"windowLabel", "main"}, {"webviewLabel", "main"}}));
  EXPECT_EQ(report["secure"], true);
  EXPECT_EQ(report["greet"], Json({{"value", {{"hello", "page"}}}}));
  // The error text each refused or failed call must carry, keyed by its name in the report.
  const std::map<std::string, std::string> errors{
      {"unknown_command", "Greet not found"},
      {"bad_argument", "invalid arguments for command greet: key who: expected a string, got 7"},
      {"dropped", "drop was dropped without an answer"},
      {"malformed", "malformed page message: not JSON text"},
      {"refused", "operation window.show is not allowed by the permission set"},
      {"misspelled", "operation app.versoin is not allowed by the permission set"},
      {"unanswered", "updater.install not found"},
  };
  for (const auto& [key, error] : errors) EXPECT_EQ(report[key], Json({{"error", error}})) << key;
  EXPECT_EQ(report["from_worker"], Json({{"value", 42}}));
  // The version the host reports for app.version in this context.
  EXPECT_EQ(report["version"], Json({{"value", "0.7.4"}}));
  EXPECT_EQ(report["streamed"], Json({{"value", "sent"}}));

  // One event for the one listener (the other event has none), then the
  // three channel messages in order.
  const auto listener = report["listener"]["value"];
  ASSERT_TRUE(listener.is_number_unsigned());
  const Json deliveries = Json::array({
      {{"kind", "event"}, {"event", "sound-toggled"}, {"id", listener}, {"payload", false}},
      {{"kind", "channel"}, {"channel", 7}, {"message", {{"n", 1}}}},
      {{"kind", "channel"}, {"channel", 7}, {"message", {{"n", 2}}}},
      {{"kind", "channel"}, {"channel", 7}, {"message", {{"n", 3}}}},
  });
  // The "other" event has no listener and so is not delivered; sound-toggled arrives once,
  // followed by the three channel messages in order.
  EXPECT_EQ(report["deliveries"], deliveries);
  // A missing asset is answered with the index document as text/html, not with an error.
  EXPECT_EQ(report["nope"], Json({{"type", "text/html"}, {"document", true}}));
}

// Listens for "ping" and then writes the event's payload, prefixed with its own window label, into
// the title.
const char* const kListenScript = R"JS(
await window.webkit.messageHandlers.host.postMessage(JSON.stringify(
    { kind: "service", name: "event.listen", args: { event: "ping", target: "any" } }));
window.__hostDeliver = (message) => {
  if (message.kind === "event") document.title = "got:" + window.__HOST__.windowLabel + ":" + JSON.stringify(message.payload);
};
document.title = "listening";
)JS";

// A single emit reaches every window whose page listens for the event.
TEST(PageBridge, EventsReachEveryListeningWindow) {
  auto pages = test_pages::make_pages(
      {{"/index.html", std::string(kDocument)}, {"/assets/probe.js", kListenScript}});
  host::WindowDeclaration main;
  main.visible = false;
  auto context = test_pages::make_context(
      pages, {main}, test_pages::grants({"event.listen"}, {"main", "settings"}));

  std::string settings_title;
  Source deadline;
  Source ping;
  host::Builder builder;
  builder.on_setup([&](host::App& app) -> host::Result<void> {
    // Events sent before any page listens are dropped without harm.
    if (auto early = app.emit("ping", "too early"); !early) return early;
    host::WindowSettings settings;
    settings.label = "settings";
    settings.visible = false;
    auto created = app.create_window(settings);
    if (!created) return created.error();
    // Polls every 20 ms until both pages report "listening", then emits once and removes itself.
    ping = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto& app = *static_cast<host::App*>(data);
          if (current_title(app, "main") != "listening" ||
              current_title(app, "settings") != "listening")
            return G_SOURCE_CONTINUE;
          (void)app.emit("ping", Json{{"at", 1}});
          return G_SOURCE_REMOVE;
        },
        &app);
    // The run ends when "settings" hears the event; main is checked afterwards.
    exit_when_title(app, "settings", "got:", &settings_title, deadline);
    return {};
  });
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.ok()) << app.error().message;
  ASSERT_EQ(host::run(**app), 0);

  EXPECT_EQ(settings_title, R"(got:settings:{"at":1})");
  // Main may hear the event only after the loop ended; run_until keeps pumping the main loop until
  // it does.
  ASSERT_TRUE(private_desktop::run_until(
      [&] { return current_title(**app, "main").rfind("got:", 0) == 0; }));
  EXPECT_EQ(current_title(**app, "main"), R"(got:main:{"at":1})");
}

// Every address outside the app origin is refused: the document itself, a
// frame and a new window. The addresses point at a listener of the test on
// the loopback interface, which counts every connection it gets.
const char* const kLeaveScript = R"JS(
const elsewhere = new URL(location.href).searchParams.get("elsewhere");
localStorage.setItem("probe", "kept");
const frame = document.createElement("iframe");
frame.src = elsewhere + "/frame";
document.body.append(frame);
window.open(elsewhere + "/popup");
location.href = elsewhere + "/away";
setTimeout(() => {
  let frameAt;
  try { frameAt = frame.contentWindow.location.href; } catch (error) { frameAt = "elsewhere: " + error.message; }
  document.title = "stayed:" + JSON.stringify({ at: location.pathname, frame: frameAt });
}, 1000);
)JS";

// Accepts connections on 127.0.0.1 and counts them.
struct LoopbackListener {
  // The socket service that accepts the page's connection attempts.
  host::GObjectPtr<GSocketService> service =
      host::GObjectPtr<GSocketService>::adopt(g_socket_service_new());
  guint16 port = 0;
  int connections = 0;
  LoopbackListener() {
    const auto loopback =
        host::GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    const auto address =
        host::GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), 0));
    GSocketAddress* bound = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                                  G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                  nullptr);
    const auto bound_address = host::GObjectPtr<GSocketAddress>::adopt(bound);
    // port stays 0 if binding failed, which the test asserts against.
    if (bound_address)
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound_address.get()));
    g_signal_connect(
        service.get(), "incoming",
        G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*, gpointer self) -> gboolean {
          // Only the count matters: the handler returns FALSE and takes no further action on the
          // connection.
          ++static_cast<LoopbackListener*>(self)->connections;
          return FALSE;
        }),
        this);
    g_socket_service_start(service.get());
  }
  // The service is stopped and its listener closed, so the port is released when the test ends.
  ~LoopbackListener() {
    g_socket_service_stop(service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service.get()));
  }
};

// The document, a frame and a popup each try an address outside the app origin. The page must stay
// where it is, and no connection may reach the listener.
TEST(PageBridge, PagesNeverLeaveTheAppOrigin) {
  LoopbackListener listener;
  ASSERT_NE(listener.port, 0);
  auto pages = test_pages::make_pages(
      {{"/index.html", std::string(kDocument)}, {"/assets/probe.js", kLeaveScript}});
  host::WindowDeclaration main;
  main.visible = false;
  // The outside address reaches the script through the query string.
  main.page = "index.html?elsewhere=http://127.0.0.1:" + std::to_string(listener.port);
  std::string title;
  Source deadline;
  host::Builder builder;
  builder.on_setup([&](host::App& app) -> host::Result<void> {
    exit_when_title(app, "main", "stayed:", &title, deadline);
    return {};
  });
  auto app = builder.build(test_pages::make_context(pages, {main}));
  ASSERT_TRUE(app.ok()) << app.error().message;
  ASSERT_EQ(host::run(**app), 0) << current_title(**app, "main");

  // The document stays on /index.html, and the frame remains at about:blank.
  EXPECT_EQ(Json::parse(title.substr(std::string("stayed:").size())),
            Json({{"at", "/index.html"}, {"frame", "about:blank"}}));
  // No connection at all means none of the three loads went out on the network.
  EXPECT_EQ(listener.connections, 0);
  // window.open made no second window.
  EXPECT_EQ((*app)->windows().size(), 1u);
  // Local storage lives in the settings directory, so it outlasts the run.
  EXPECT_TRUE(std::filesystem::is_directory(*(*app)->paths().settings_dir() / "webkit-data" /
                                            "localstorage"));
}

// An error from setup is shown in a dialog, printed to stderr, and makes run return 1. The windows
// already existed when setup ran.
TEST(PageBridge, ASetupErrorEndsTheRunWithStatusOne) {
  auto pages = test_pages::make_pages({{"/index.html", std::string(kDocument)}});
  host::WindowDeclaration main;
  main.visible = false;
  bool main_existed = false;
  host::Builder builder;
  builder.on_setup([&](host::App& app) -> host::Result<void> {
    main_existed = app.find_window("main") != nullptr;
    return host::make_error("the shortcut is taken");
  });
  auto app = builder.build(test_pages::make_context(pages, {main}));
  ASSERT_TRUE(app.ok()) << app.error().message;
  // The error waits in its dialog until the user closes it.
  fatal_error_dialogs::DialogCloser user(fatal_error_dialogs::Closing::Button);
  // Captures stderr so the test can check that the setup error was printed.
  testing::internal::CaptureStderr();
  const int status = host::run(**app);
  const std::string stderr_text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(main_existed);
  EXPECT_NE(stderr_text.find("the shortcut is taken"), std::string::npos) << stderr_text;
  EXPECT_TRUE(user.seen().shown);
}

// Messages a hostile page script could send: each is refused with a clear
// error, the page keeps its place, and the bridge still answers; a select's
// rows reach the page exactly as row objects.
const char* const kHostileScript = R"JS(
const post = (message) => window.webkit.messageHandlers.host.postMessage(
    typeof message === "string" ? message : JSON.stringify(message));
const outcome = async (message) => {
  try { return { value: await post(message) }; } catch (error) { return { error: error.message }; }
};
const size = (width, height) => ({ kind: "service", name: "window.set_size", args: { width, height } });
const sql = (name, args) => ({ kind: "service", name: "sql." + name, args });
const deep = "[".repeat(100000) + "]".repeat(100000);
const report = {};
report.huge = await outcome(size(100000, 100000));
report.billion = await outcome(size(1e9, 1e9));
report.deep_width = await outcome(`{"kind":"service","name":"window.set_size","args":{"width":${deep},"height":300}}`);
report.deep_url = await outcome(`{"kind":"service","name":"sql.open","args":{"url":${deep}}}`);
report.nul_command = await outcome({ kind: "command", name: "get_db_url\u0000x", args: {} });
report.nul_operation = await outcome({ kind: "service", name: "sql.select\u0000x", args: {} });
report.nul_then_more = await outcome(JSON.stringify(size(300, 200)) + "\u0000garbage");
report.cut_at_surrogate = await outcome(JSON.stringify(size(300, 200)) + "\ud800garbage");
report.surrogate_in_value = await outcome(`{"kind":"service","name":"window.set_size","args":{"width":300,"height":200,"x":"\udc00"}}`);
report.long_label = await outcome({ kind: "service", name: "window.set_size", args: { width: 300, height: 200, label: "w".repeat(10000000) } });
report.long_operation = await outcome({ kind: "service", name: "sql." + "x".repeat(10000000), args: {} });
// A message is measured before the host reads it: one longer than the bound
// is refused by its length alone, in script characters or in bytes.
const head = '{"kind":"service","name":"window.set_size","args":{"width":300,"height":200,"pad":"';
const padded = (length) => head + "x".repeat(length - head.length - 3) + '"}}';
const bound = 32 * 1024 * 1024;
report.at_bound = await outcome(padded(bound));
report.over_bound = await outcome(padded(bound + 1));
// Half as many script characters as the bound, each two bytes of UTF-8.
report.over_in_bytes = await outcome(head + "\u00e9".repeat(bound / 2) + '"}}');
report.opened = await outcome(sql("open", { url: "sqlite:probe.db" }));
const db = "sqlite:probe.db";
await post(sql("execute", { db, query: "CREATE TABLE t (id INTEGER PRIMARY KEY, mood INTEGER, note TEXT, at REAL, raw BLOB)" }));
await post(sql("execute", { db, query: "INSERT INTO t (mood, note, at, raw) VALUES ($1, $2, $3, x'00ff'), (NULL, NULL, NULL, NULL)", values: [3, "caf\u00e9 \"q\" \u2603", 0.25] }));
report.deep_values = await outcome(sql("select", { db, query: "SELECT $1", values: [JSON.parse("[".repeat(60) + "]".repeat(60))] }));
const rows = await outcome(sql("select", { db, query: "SELECT * FROM t ORDER BY id", values: [] }));
report.rows = rows;
report.row_kinds = rows.value.map((row) => Object.entries(row).map(([key, value]) => key + ":" + (Array.isArray(value) ? "array" : typeof value)));
report.fine = await outcome(size(300, 200));
location.href = "about:blank";
window.report = report;
setTimeout(() => { document.title = "done:"; }, 500);
)JS";

// The JSON text of `expression` evaluated in the window's page.
std::string page_json(host::App& app, const char* label, const char* expression) {
  // Evaluates the expression in the window's page and waits up to 10 s; the result is empty if
  // evaluation failed or gave no value.
  auto window = host::find_host_window(app, label);
  struct Answer {
    bool done = false;
    std::string json;
  } answer;
  webkit_web_view_evaluate_javascript(
      window->web_view(), expression, -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        // done is set first, so the wait also ends when evaluation fails.
        answer->done = true;
        const auto value = host::GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
        if (!value) return;
        if (const host::GCharPtr json(jsc_value_to_json(value.get(), 0)); json)
          answer->json = json.get();
      },
      &answer);
  private_desktop::run_until([&] { return answer.done; }, 10s);
  return answer.json;
}

// The hostile page script is refused item by item, and the window must then still hold the page at
// its app URL.
TEST(PageBridge, HostileMessagesAreRefusedAndThePageStays) {
  auto pages =
      test_pages::make_pages({{"/index.html", kDocument}, {"/assets/probe.js", kHostileScript}});
  host::WindowDeclaration main;
  main.visible = false;
  main.width = 350;
  main.height = 310;
  auto context = test_pages::make_context(
      pages, {main},
      test_pages::grants({"window.set_size", "sql.open", "sql.select", "sql.execute"}, {"main"}));

  std::string title;
  Source deadline;
  host::Builder builder;
  // The SQL service knows the one database name the page opens.
  builder.service(
      std::make_unique<host::SqlService>(host::SqlService::Databases{{"sqlite:probe.db", {}}}));
  builder.on_setup([&](host::App& app) -> host::Result<void> {
    exit_when_title(app, "main", "done:", &title, deadline);
    return {};
  });
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.ok()) << app.error().message;
  ASSERT_EQ(host::run(**app), 0) << current_title(**app, "main");

  // The page's attempt to go to about:blank is refused, so window.report is still there to be
  // read.
  const Json report = Json::parse(page_json(**app, "main", "window.report"));
  SCOPED_TRACE(report.dump(2));
  // Width and height must lie from 1 to 32767, so 100000 and 1e9 are both refused.
  const std::string size_error = "invalid arguments for operation window.set_size: key width: ";
  // long_label is quoted as its first 128 characters followed by "...". long_operation is quoted
  // the same way: "sql." plus 124 x's also makes 128.
  const std::map<std::string, std::string> errors{
      {"huge", size_error + "expected a number from 1 to 32767, got 100000"},
      {"billion", size_error + "expected a number from 1 to 32767, got 1000000000"},
      {"deep_width", "malformed page message: nested deeper than 64 levels"},
      {"deep_url", "malformed page message: nested deeper than 64 levels"},
      {"nul_command", R"("get_db_url\u0000x" not found)"},
      {"nul_operation", R"(operation "sql.select\u0000x" is not allowed by the permission set)"},
      {"nul_then_more", "malformed page message: not JSON text"},
      {"cut_at_surrogate", "malformed page message: the text holds an unpaired UTF-16 surrogate"},
      {"surrogate_in_value", "malformed page message: the text holds an unpaired UTF-16 surrogate"},
      {"long_label", "window \"" + std::string(128, 'w') + "\"... not found"},
      {"long_operation",
       "operation \"sql." + std::string(124, 'x') + "\"... is not allowed by the permission set"},
      {"over_bound",
       "invalid arguments for postMessage: key message: longer than 33554432 bytes (32 MiB)"},
      {"over_in_bytes",
       "invalid arguments for postMessage: key message: longer than 33554432 bytes (32 MiB)"},
  };
  for (const auto& [key, error] : errors) EXPECT_EQ(report[key], Json({{"error", error}})) << key;
  // A message of exactly 32 MiB is accepted, and its answer is null.
  EXPECT_EQ(report["at_bound"], Json({{"value", nullptr}}));
  EXPECT_EQ(report["opened"], Json({{"value", "sqlite:probe.db"}}));
  // The message object, args and values add three levels to the 60 nested arrays, which stays
  // within 64. The array is bound as its JSON text.
  EXPECT_EQ(
      report["deep_values"],
      Json({{"value", Json::array({{{"$1", std::string(60, '[') + std::string(60, ']')}}})}}));
  // Rows arrive as objects keyed by column: a BLOB as an array of bytes, SQL NULL as null.
  EXPECT_EQ(report["rows"], Json({{"value", Json::array({
                                                {{"at", 0.25},
                                                 {"id", 1},
                                                 {"mood", 3},
                                                 {"note", "caf\u00e9 \"q\" \u2603"},
                                                 {"raw", Json::array({0, 255})}},
                                                {{"at", nullptr},
                                                 {"id", 2},
                                                 {"mood", nullptr},
                                                 {"note", nullptr},
                                                 {"raw", nullptr}},
                                            })}}));
  // In script, typeof null is "object", so every NULL column shows as object.
  EXPECT_EQ(report["row_kinds"],
            Json::parse(R"([["at:number","id:number","mood:number","note:string","raw:array"],
                            ["at:object","id:number","mood:object","note:object","raw:object"]])"));
  EXPECT_EQ(report["fine"], Json({{"value", nullptr}}));
  auto window = host::find_host_window(**app, "main");
  // The refused navigation left the window on the app's index page.
  EXPECT_EQ(window->page_url(), "app://localhost/index.html");
}

// Calls the two checks directly. check_message_length bounds the length in UTF-16 code units.
// check_message_text compares that length with the converted UTF-8 and bounds the byte count.
TEST(PageBridge, TheMessageTextIsCheckedWhole) {
  constexpr std::size_t kBound = host::json_args::kMaxPageTextBytes;
  const std::string too_long =
      "invalid arguments for postMessage: key message: longer than 33554432 bytes (32 MiB)";
  const std::string surrogate =
      "malformed page message: the text holds an unpaired UTF-16 surrogate";
  struct Case {
    std::size_t length;  // in UTF-16 code units
    std::string utf8;
    std::string error;  // empty: taken
  };
  // "café!" is 5 units and 6 bytes, and the emoji 2 units and 4 bytes; both are accepted. With 15
  // units stated but only 7 converted, or 3 stated for a 2-unit emoji, the conversion stopped
  // early, which is reported as a lone surrogate.
  const Case cases[] = {
      {2, "{}", ""},
      {5, "caf\xC3\xA9!", ""},
      {2, "\xF0\x9F\x98\x80", ""},               // one character above U+FFFF: two code units
      {10, std::string("{}\0garbage", 10), ""},  // whole; the parser refuses the NUL
      {7, "{\"a\":1}", ""},
      {15, "{\"a\":1}", surrogate},  // the conversion stopped at a lone surrogate
      {3, "\xF0\x9F\x98\x80", surrogate},
      {kBound + 1, "", too_long},
  };
  for (const auto& c : cases) {
    // The length in code units is checked first, so kBound + 1 fails before its text is looked at.
    auto checked = host::check_message_length(c.length);
    if (checked) checked = host::check_message_text(c.length, c.utf8);
    EXPECT_EQ(checked ? "" : checked.error().message, c.error) << c.length << " " << c.utf8;
  }
  // Exactly kBound bytes passes.
  EXPECT_TRUE(host::check_message_text(kBound, std::string(kBound, 'x')).ok());
  // Half as many code units as the bound can still exceed it in bytes, and that case fails with
  // the same message.
  auto over = host::check_message_text(kBound / 2, std::string(kBound + 1, 'x'));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, too_long);
}

// A right press offers no way to move the page itself: on the page there is
// no menu at all, in a text field only the editing items.
const char* const kMenuDocument = R"(<!doctype html><html><head><title>menu</title></head>
<body style="margin:0"><input id="field" value="some words" style="position:absolute;left:10px;top:10px;width:200px;height:30px">
</body></html>)";

// Filled by the signal hooks below and read by the test after each press.
struct MenuWatch {
  int requested = 0;                      // menus WebKit offered
  std::vector<std::vector<int>> offered;  // their actions, before the host's handler
  std::vector<std::vector<int>> shown;    // the menus that reached the screen
};

// The stock actions of a menu's items, in menu order.
std::vector<int> menu_actions(WebKitContextMenu* menu) {
  std::vector<int> actions;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
    actions.push_back(
        webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(node->data)));
  return actions;
}

bool holds(const std::vector<int>& actions, WebKitContextMenuAction action) {
  return std::find(actions.begin(), actions.end(), static_cast<int>(action)) != actions.end();
}

// A right press on the page offers a Reload item, yet no menu reaches the screen. In the text
// field the menu is shown with Paste, but with no back, forward, stop or reload items.
TEST(PageBridge, TheRightPressMenuHasNoNavigationItems) {
  auto pages = test_pages::make_pages({{"/index.html", kMenuDocument}});
  host::WindowDeclaration main;
  main.width = 350;
  main.height = 310;
  main.x = 100;
  main.y = 100;
  MenuWatch watch;
  host::Builder builder;
  builder.on_setup([&](host::App& app) -> host::Result<void> {
    auto window = host::find_host_window(app, "main");
    // Sees every menu as WebKit made it, before any handler.
    g_signal_add_emission_hook(
        g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
          auto* seen = static_cast<MenuWatch*>(data);
          ++seen->requested;
          seen->offered.push_back(
              menu_actions(WEBKIT_CONTEXT_MENU(g_value_get_object(&values[1]))));
          // Returning TRUE keeps the emission hook installed for every later menu.
          return TRUE;
        },
        &watch, nullptr);
    // Runs after the host's handler, when that one lets the menu through;
    // it keeps the menu off the screen.
    g_signal_connect(window->web_view(), "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer data) -> gboolean {
                       // Returning TRUE claims the menu, so it never reaches the screen.
                       static_cast<MenuWatch*>(data)->shown.push_back(menu_actions(menu));
                       return TRUE;
                     }),
                     &watch);
    // The run ends right after setup; the test then pumps the main loop itself through run_until
    // while the window stays open.
    app.exit(0);
    return {};
  });
  auto app = builder.build(test_pages::make_context(pages, {main}));
  ASSERT_TRUE(app.ok()) << app.error().message;
  ASSERT_EQ(host::run(**app), 0);
  auto window = host::find_host_window(**app, "main");
  ASSERT_TRUE(private_desktop::run_until(
      [&] { return current_title(**app, "main") == "menu" && *window->is_visible(); }, 20s));
  // A short settling pause before the first press.
  private_desktop::run_for(500ms);
  // The inner position in screen coordinates, to which the press offsets are added.
  auto origin = window->inner_position();
  ASSERT_TRUE(origin.ok());

  // A press the X server delivers before the view is ready for input is
  // lost on a busy machine, so it is tried again a few times.
  auto right_press = [&](int x, int y) {
    // A press counts only if it makes WebKit offer one more menu than before.
    const int before = watch.requested;
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_TRUE(
          private_desktop::run_command({"xdotool", "mousemove", std::to_string(origin->x + x),
                                        std::to_string(origin->y + y), "click", "3"}));
      if (private_desktop::run_until([&] { return watch.requested > before; }, 5s)) return true;
    }
    return false;
  };

  // The point 200,200 lies below the field, which spans x 10 to 210 and y 10 to 40.
  ASSERT_TRUE(right_press(200, 200)) << "no menu was asked for on the page";
  ASSERT_EQ(watch.offered.size(), 1u);
  EXPECT_TRUE(holds(watch.offered[0], WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
  private_desktop::run_for(200ms);
  EXPECT_TRUE(watch.shown.empty()) << "the page's menu was shown";

  // The point 50,25 lies inside the text field.
  ASSERT_TRUE(right_press(50, 25)) << "no menu was asked for in the text field";
  private_desktop::run_until([&] { return !watch.shown.empty(); }, 10s);
  ASSERT_EQ(watch.shown.size(), 1u);
  const auto& field = watch.shown[0];
  EXPECT_TRUE(holds(field, WEBKIT_CONTEXT_MENU_ACTION_PASTE));
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
    EXPECT_FALSE(holds(field, action)) << action;
}

}  // namespace
