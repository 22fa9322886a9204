#pragma once
// The web-view application host as the program sees it: windows, the page
// bridge's command and service calls, shared state, events to pages, the
// worker pool and the desktop services. Nothing here knows about moods.
//
// Threads: every App and Window method runs on the main thread unless it
// says "any thread". Handlers registered here are called on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/app_context.h"
#include "host/core/result.h"
#include "host/core/state_registry.h"

namespace host {

using Json = nlohmann::json;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // top-left corner in desktop coordinates
  PhysicalSize size;          // the whole monitor, not its work area
  double scale_factor = 1.0;
};

// A window made at run time (the declared ones come from the context).
struct WindowSettings {
  std::string label;
  std::string page = "index.html";
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;  // top-left of the window rectangle
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Moved, Resized, Focused, Unfocused, Destroyed };
  Kind kind;
  PhysicalPosition position;  // Moved: the new outer position
  PhysicalSize size;          // Resized: the new inner size
  // CloseRequested only: keeps the window open when set by the handler.
  bool* close_prevented = nullptr;
  void prevent_close() const {
    if (close_prevented) *close_prevented = true;
  }
};

// A handle of one window and its web view. Handles stay valid after the
// window is destroyed; every call on a destroyed window then fails.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& webview_label() const = 0;
  virtual bool is_destroyed() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> close() = 0;  // asks, like the user's close button
  virtual Result<void> destroy() = 0;
  virtual Result<bool> is_visible() const = 0;

  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<void> set_inner_size(LogicalSize size) = 0;
  virtual Result<void> start_dragging() = 0;

  // One handler per window; a later call replaces the earlier handler.
  virtual void on_event(std::function<void(const WindowEvent&)> handler) = 0;
};

// Answers one page call exactly once. Any thread: the answer is carried to
// the main thread before it reaches the page. A responder dropped without
// an answer rejects the call.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string message) = 0;
  // Resolves with the value whose JSON text this is, so that a large answer
  // built as text on a worker is never turned into a value on the way.
  // Responders that only take values parse the text here.
  virtual void resolve_json_text(std::string text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
      reject("the answer is not JSON text");
    else
      resolve(std::move(value));
  }
};
using ResponderPtr = std::shared_ptr<Responder>;

// A stream of messages from native code to one page (download progress).
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(Json message) = 0;  // any thread
};

struct CommandCall {
  std::string name;
  Json args = Json::object();
  std::string window_label;
  ResponderPtr responder;
};

struct ServiceCall {
  std::string service;    // "sql"
  std::string operation;  // "open"
  Json args = Json::object();
  std::string window_label;
  std::string webview_label;
  std::vector<ServiceGrant> grants;  // the grants that admitted the call
  std::shared_ptr<Channel> channel;  // when the page passed one
  ResponderPtr responder;

  // True when this call is the operation `full_name`, a constant of
  // host/core/permissions/operation_names.h ("sql.select"), compared byte for byte.
  bool is(std::string_view full_name) const {
    return full_name.size() == service.size() + 1 + operation.size() &&
           full_name.substr(0, service.size()) == service && full_name[service.size()] == '.' &&
           full_name.substr(service.size() + 1) == operation;
  }
};

class App;

// A host service: answers the page's calls to "<name>.<operation>".
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs once while the application is built, before any window exists.
  virtual Result<void> init(App& /*app*/) { return {}; }
  // Takes charge of the call (answering it now or later) and returns true,
  // or returns false for an operation it does not have: the host then
  // answers with its not-found error.
  virtual bool handle(App& app, ServiceCall& call) = 0;
};

// Command handler: true when it took charge of the call, false when the name
// is not one of its commands (the host answers with its not-found error).
using CommandHandler = std::function<bool(App& app, CommandCall& call)>;
using SetupRoutine = std::function<Result<void>(App& app)>;

// Where things are. Main thread or any thread: these read no GTK state.
class Paths {
 public:
  virtual ~Paths() = default;
  // $XDG_DATA_HOME (or $HOME/.local/share when unset or relative) joined with
  // the application identifier; an error when there is no home folder.
  virtual Result<std::filesystem::path> settings_dir() const = 0;
  // The folder that holds the executable.
  virtual Result<std::filesystem::path> resource_dir() const = 0;
  // `relative` resolved inside resource_dir(); errors name the path.
  virtual Result<std::filesystem::path> resolve_resource(std::string_view relative) const = 0;
  virtual Result<std::filesystem::path> home_dir() const = 0;
};

class App {
 public:
  virtual ~App() = default;

  virtual const ApplicationContext& context() const = 0;
  // Any thread: true when the builder accepted automation (a test build
  // started with --automation); what only a test may change depends on it.
  virtual bool under_automation() const = 0;
  virtual Paths& paths() = 0;
  virtual StateRegistry& state() = 0;

  // A registered service by its type, or null when it was not registered.
  template <class S>
  S* service() {
    return static_cast<S*>(find_service(std::type_index(typeid(S))));
  }

  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
  // Every live window, oldest first.
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowSettings& settings) = 0;
  virtual Result<Monitor> primary_monitor() = 0;
  // The monitor whose rectangle holds the point, or nothing.
  virtual Result<std::optional<Monitor>> monitor_from_point(PhysicalPosition point) = 0;

  // Sends a named event with a JSON payload to every window's page.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

  // Ends the event loop; run() then returns `status`.
  virtual void exit(int status) = 0;
  // Ends the event loop, then executes `executable` with the program's own
  // arguments in place of the running process.
  virtual Result<void> relaunch(const std::filesystem::path& executable) = 0;

  // Any thread: runs `task` on the main loop.
  virtual void run_on_main(std::function<void()> task) = 0;
  // Any thread: runs `task` on the worker pool.
  virtual void spawn(std::function<void()> task) = 0;

  // Registers a service after the build (the setup routine registers the
  // updater this way); its init runs at once.
  virtual Result<void> add_service(std::unique_ptr<Service> service, std::type_index type) = 0;

 protected:
  virtual Service* find_service(std::type_index type) = 0;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Services in registration order; S is the type that App::service<S>()
  // later finds it by.
  template <class S>
  Builder& service(std::unique_ptr<S> service) {
    return add_service(std::move(service), std::type_index(typeid(S)));
  }
  // Each in turn under the class it was made as, as service() would.
  Builder& services(std::vector<std::unique_ptr<Service>> services);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    registry().manage(std::move(state));
    return *this;
  }
  Builder& on_command(CommandHandler handler);
  Builder& on_setup(SetupRoutine routine);
  // Lets a WebDriver session drive the program (see automation_requested)
  // and hands it the window `window_label`; has an effect only in builds
  // made with TOVALI_AUTOMATION.
  Builder& automation(bool enabled, std::string window_label);
  // The corner radius, in logical pixels, of the rounded panel the pages
  // draw: on a desktop without a compositor a transparent window is cut to
  // it, since its see-through corners would show black. 0 (the default)
  // leaves the window a rectangle.
  Builder& panel_corner_radius(int radius);
  // The environment variable which, set to "1", copies the pages' console
  // messages to standard output; none by default.
  Builder& page_console_variable(std::string name);

  // Initialises GTK (X11 backend), adds the built-in services and runs every
  // service's init. No window exists yet.
  Result<std::unique_ptr<App>> build(ApplicationContext context);

 private:
  Builder& add_service(std::unique_ptr<Service> service, std::type_index type);
  StateRegistry& registry();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The services the builder puts before the program's own in every App, in
// this order: path, app, event, window, webview, process, tray. A service the
// program registers under the same class takes the place of the built-in one.
std::vector<std::unique_ptr<Service>> builtin_services();

// Runs the event loop on the calling (main) thread: creates the declared
// windows, calls the setup routine once, then serves events until exit().
// Returns the exit status. An error returned by setup is written to standard
// error, shown to the user (show_fatal_error) and ends the run with status 1.
int run(App& app);

// Shows `text`, an error that ends the program, in a modal message dialog
// with one button to close it, and returns once the dialog is closed (its
// button, Escape or the window manager's close). The title is the product
// name of the App built last, or before any the executable's name. Without
// a display it returns at once. It writes nothing to standard error, which
// keeps the caller's own line. Main thread only.
void show_fatal_error(std::string_view text);

// True when the program was started with "--automation" and the build
// accepts it (TOVALI_AUTOMATION); always false otherwise, whatever argv holds.
bool automation_requested(int argc, char** argv);

}  // namespace host
