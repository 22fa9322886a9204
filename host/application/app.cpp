// The application host: App and run; host/builder.cpp starts it. One App
// per process at a time, living on the main (GTK) thread.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <utility>

#include "host/app.h"
#include "host/application/app_start.h"
#include "host/application/fatal_error_dialog.h"
#include "host/application/host_window.h"
#include "host/application/monitors.h"
#include "host/application/page_events.h"
#include "host/application/paths.h"
#include "host/application/worker_pool.h"
#include "host/bridge/app_protocol.h"
#include "host/bridge/main_thread.h"
#include "host/core/json_args.h"
#include "host/gobject_ptr.h"

namespace host {

namespace {

// Number of threads in the pool that spawn hands its tasks to, off the GTK thread.
constexpr unsigned kWorkerThreads = 3;

// Shared rejection text for a command or service operation that nothing handled; the name goes
// through shown_name, as it does for every other rejection here.
std::string not_found(std::string_view name) { return json_args::shown_name(name) + " not found"; }

// argv as the kernel keeps it, for starting the program again.
Result<std::vector<std::string>> own_arguments() {
  // The file holds each argument followed by a NUL, so splitting on '\0' gives argv back exactly,
  // with spaces and quotes intact.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file)
    return make_error("cannot read /proc/self/cmdline: " + std::string(std::strerror(errno)));
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each pass takes one argument up to the next NUL: for "app\0--x\0" the passes give "app" and
  // "--x", then start reaches 8, the size, so the final NUL adds no empty argument.
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  // An empty file leaves nothing to start the program again with, so it is an error rather than an
  // empty list.
  if (arguments.empty()) return make_error("cannot read the program's arguments");
  return arguments;
}

// A declared window as the settings a program would ask for at run time, so
// both reach the window's options through one converter.
WindowSettings window_settings_from(const WindowDeclaration& declaration) {
  WindowSettings settings;
  settings.label = declaration.label;
  settings.page = declaration.page;
  settings.title = declaration.title;
  settings.inner_size = {declaration.width, declaration.height};
  // A minimum is set when either side is declared, and a missing side becomes 0: min_width 300
  // alone gives 300 by 0.
  if (declaration.min_width || declaration.min_height)
    settings.min_inner_size =
        LogicalSize{declaration.min_width.value_or(0), declaration.min_height.value_or(0)};
  // A position needs both coordinates; a lone x or y is dropped and no position is asked for.
  if (declaration.x && declaration.y)
    settings.position = LogicalPosition{*declaration.x, *declaration.y};
  settings.resizable = declaration.resizable;
  settings.transparent = declaration.transparent;
  settings.decorations = declaration.decorations;
  settings.visible = declaration.visible;
  settings.focused = declaration.focused;
  return settings;
}

WindowOptions window_options_from(const WindowSettings& settings) {
  WindowOptions options;
  // Assigning through the base reference copies every WindowSettings field, so a field added there
  // reaches the window without a change here.
  static_cast<WindowSettings&>(options) = settings;
  options.url = app_page_url(settings.page);
  return options;
}

// The App behind start_app and run: it owns the windows by label, the services in registration
// order and the worker pool, and sends each page message through a permission check to the command
// handler or to a service. Messages that arrive while setup runs wait in held_calls_.
class AppImpl final : public App {
 public:
  // context_ is declared before paths_, and settings_ before automation_, so each initialiser
  // reads a member that has already been moved in, not a moved-from argument.
  AppImpl(ApplicationContext context, std::unique_ptr<StateRegistry> state,
          CommandHandler command_handler, SetupRoutine setup, HostSettings settings)
      : context_(std::move(context)),
        paths_(context_.configuration.identifier),
        state_(std::move(state)),
        command_handler_(std::move(command_handler)),
        setup_(std::move(setup)),
        settings_(std::move(settings)),
        automation_(settings_.automation),
        workers_("host-worker", kWorkerThreads) {}

  ~AppImpl() override {
    // Windows first: their pages must not call into services being torn down.
    window_hooks_enabled_ = false;
    // Moved out so the loop walks a local map; destroy results are ignored and teardown goes on
    // regardless.
    auto windows = std::move(windows_);
    for (auto& [label, window] : windows) static_cast<void>(window->destroy());
    // The main loop no longer runs to send the X server what was asked, so
    // the windows leave the screen now, not when the process ends after the
    // services below have stopped.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    // The handler id is nonzero only when start_automation connected it.
    if (web_context_ && automation_signal_)
      g_signal_handler_disconnect(web_context_.get(), automation_signal_);
  }

  Result<void> start(std::vector<RegisteredService> services);
  int run();

  const ApplicationContext& context() const override { return context_; }
  bool under_automation() const override { return automation_; }
  Paths& paths() override { return paths_; }
  StateRegistry& state() override { return *state_; }

  // The map's std::less<> comparator lets a string_view be looked up without building a
  // std::string.
  std::shared_ptr<Window> find_window(std::string_view label) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return nullptr;
    return found->second;
  }

  // Walks creation_order_ so callers get windows oldest first; labels of destroyed windows are
  // skipped, because on_destroyed erases from windows_ but not from creation_order_.
  std::vector<std::shared_ptr<Window>> windows() override {
    std::vector<std::shared_ptr<Window>> live;
    for (const auto& label : creation_order_)
      if (auto found = windows_.find(label); found != windows_.end()) live.push_back(found->second);
    return live;
  }

  // Window options are built the same way as for declared windows; open_window checks the label
  // and refuses duplicates, and the HostWindow comes back as its Window base.
  Result<std::shared_ptr<Window>> create_window(const WindowSettings& settings) override {
    auto window = open_window(window_options_from(settings));
    if (!window) return window.error();
    return std::shared_ptr<Window>(*window);
  }

  Result<Monitor> primary_monitor() override { return host::primary_monitor(); }
  Result<std::optional<Monitor>> monitor_from_point(PhysicalPosition point) override {
    return monitor_at(point);
  }

  // Without a page-events service the event is dropped and the call still succeeds; otherwise
  // every live window gets it, oldest first.
  Result<void> emit(std::string_view event, const Json& payload) override {
    if (!events_) return {};
    for (const auto& window : windows()) events_->deliver(*this, window->label(), event, payload);
    return {};
  }

  // Before the loop starts only the flags are set and run skips gtk_main; while the loop runs,
  // gtk_main_quit makes gtk_main return into run.
  void exit(int status) override {
    exit_status_ = status;
    exit_requested_ = true;
    if (loop_running_) gtk_main_quit();
  }

  // Nothing starts here: the arguments are captured now and run calls execv once the loop ends. If
  // they cannot be read, the program keeps running and the caller gets the error.
  Result<void> relaunch(const std::filesystem::path& executable) override {
    auto arguments = own_arguments();
    if (!arguments) return arguments.error();
    relaunch_arguments_ = std::move(*arguments);
    relaunch_executable_ = executable;
    exit(0);
    return {};
  }

  void run_on_main(std::function<void()> task) override { post_to_main(std::move(task)); }
  void spawn(std::function<void()> task) override { workers_.spawn(std::move(task)); }

  // A second service of the same type_index is refused, and init runs before the service is
  // stored, so a service whose init fails is never added. Names are not checked, so service_named
  // finds the earliest of services sharing a name.
  Result<void> add_service(std::unique_ptr<Service> service, std::type_index type) override {
    if (!service) return make_error("cannot register an empty service");
    if (find_service(type))
      return make_error("service " + std::string(service->name()) + " is already registered");
    if (auto ready = service->init(*this); !ready)
      return make_error("service " + std::string(service->name()) +
                        " failed to initialise: " + ready.error().message);
    services_.push_back({type, std::move(service)});
    return {};
  }

 protected:
  Service* find_service(std::type_index type) override {
    for (auto& entry : services_)
      if (entry.type == type) return entry.service.get();
    return nullptr;
  }

 private:
  // A page message queued while setup runs; the window is held weakly, so a queued call does not
  // keep a closed window alive.
  struct HeldCall {
    std::weak_ptr<HostWindow> window;
    PageMessage message;
    ResponderPtr responder;
  };

  Service* service_named(std::string_view name) {
    for (auto& entry : services_)
      if (entry.service->name() == name) return entry.service.get();
    return nullptr;
  }

  Result<std::shared_ptr<HostWindow>> open_window(WindowOptions options);
  void on_page_message(HostWindow& window, PageMessage message, ResponderPtr responder);
  void dispatch(HostWindow& window, PageMessage message, const ResponderPtr& responder);
  void dispatch_command(HostWindow& window, PageMessage message, const ResponderPtr& responder);
  void dispatch_service_call(HostWindow& window, PageMessage message,
                             const ResponderPtr& responder);
  void release_held_calls();
  int end_run_with(const std::string& error);
  void start_automation();
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  ApplicationContext context_;
  HostPaths paths_;
  std::unique_ptr<StateRegistry> state_;
  CommandHandler command_handler_;
  SetupRoutine setup_;
  HostSettings settings_;
  bool automation_;
  std::vector<RegisteredService> services_;  // in registration order
  PageEvents* events_ = nullptr;             // the first service that keeps page listeners

  GObjectPtr<WebKitWebContext> web_context_;
  gulong automation_signal_ = 0;
  // Set by the first successful create-web-view answer, so a session gets the view at most once.
  bool main_view_handed_over_ = false;

  std::map<std::string, std::shared_ptr<HostWindow>, std::less<>> windows_;
  std::vector<std::string> creation_order_;  // labels, oldest first; may name dead windows
  bool window_hooks_enabled_ = true;

  bool holding_calls_ = false;  // while setup runs
  std::vector<HeldCall> held_calls_;

  // True only while gtk_main runs, so exit calls gtk_main_quit only when there is a loop to quit.
  bool loop_running_ = false;
  bool exit_requested_ = false;
  int exit_status_ = 0;
  // When set, run replaces the process with relaunch_executable_ instead of returning
  // exit_status_.
  std::optional<std::vector<std::string>> relaunch_arguments_;
  std::filesystem::path relaunch_executable_;

  WorkerPool workers_;  // last: its threads stop before the rest goes
};

// Builds the one web context that every window shares, serves context_.assets through the app
// protocol, then adds the services. On failure start_app returns the error and the app, with the
// services already added, is destroyed.
Result<void> AppImpl::start(std::vector<RegisteredService> services) {
  if (!context_.assets) return make_error("the application context carries no page assets");

  // Local storage and the other site data persist in the settings directory;
  // without one the pages get a session that forgets everything at exit.
  GObjectPtr<WebKitWebsiteDataManager> data_manager;
  if (auto settings_dir = paths_.settings_dir()) {
    const std::string data_dir = (*settings_dir / "webkit-data").string();
    const std::string cache_dir = (*settings_dir / "webkit-cache").string();
    data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
  } else {
    data_manager =
        GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  }
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  register_app_protocol(web_context_.get(), *context_.assets);
  // Done before any window exists, since run opens the first ones.
  if (automation_) start_automation();

  // Services are added in the given order, so each init can find the ones registered before it.
  for (auto& entry : services)
    if (auto added = add_service(std::move(entry.service), entry.type); !added) return added;
  // Only the first service that implements PageEvents becomes events_; later ones are never used
  // for events.
  for (auto& entry : services_)
    if (auto* events = dynamic_cast<PageEvents*>(entry.service.get())) {
      events_ = events;
      break;
    }
  return {};
}

Result<std::shared_ptr<HostWindow>> AppImpl::open_window(WindowOptions options) {
  // Labels key windows_, and find_window, emit and the hooks depend on one window per label, so an
  // empty or duplicate label is refused.
  if (options.label.empty()) return make_error("a window needs a label");
  if (windows_.count(options.label))
    return make_error("cannot create window " + options.label +
                      ": a window with that label exists");
  // The default icon is used only when the options carry none.
  if (!options.icon && context_.default_window_icon) options.icon = context_.default_window_icon;

  WebViewEnvironment environment;
  environment.context = web_context_.get();
  // Each new view is related to the view of the oldest window that has one; the first window gets
  // no related view.
  for (const auto& window : windows())
    if (!environment.related_view)
      environment.related_view = std::static_pointer_cast<HostWindow>(window)->web_view();
  environment.controlled_by_automation = automation_;
  // Page console output goes to stdout only when the named environment variable is exactly "1"; an
  // empty variable name turns the check off.
  const char* console = settings_.page_console_variable.empty()
                            ? nullptr
                            : std::getenv(settings_.page_console_variable.c_str());
  environment.console_to_stdout = console && std::string_view(console) == "1";
  options.corner_radius = settings_.panel_corner_radius;

  WindowHooks hooks;
  // Each hook captures this; the other three do nothing once the destructor has cleared
  // window_hooks_enabled_.
  hooks.on_page_message = [this](HostWindow& window, PageMessage message, ResponderPtr responder) {
    on_page_message(window, std::move(message), std::move(responder));
  };
  // A new document drops the listeners that the previous page registered under this label.
  hooks.on_new_document = [this](HostWindow& window) {
    if (window_hooks_enabled_ && events_) events_->forget_window(window.label());
  };
  hooks.on_covered_changed = [this](HostWindow& window) {
    if (window_hooks_enabled_ && events_)
      events_->deliver(*this, window.label(), kWindowCoveredEvent, window.is_covered());
  };
  hooks.on_destroyed = [this](HostWindow& window) {
    if (!window_hooks_enabled_) return;
    if (events_) events_->forget_window(window.label());
    auto found = windows_.find(window.label());
    // Erased only when the map still holds this very window, so a later window under the same
    // label stays in place.
    if (found != windows_.end() && found->second.get() == &window) windows_.erase(found);
  };

  auto window = HostWindow::create(options, environment, std::move(hooks));
  windows_.emplace(options.label, window);
  // A reused label moves to the back: erasing its older, dead entry keeps windows() from listing
  // it twice.
  std::erase(creation_order_, options.label);
  creation_order_.push_back(options.label);
  return window;
}

void AppImpl::on_page_message(HostWindow& window, PageMessage message, ResponderPtr responder) {
  // While setup runs, calls are queued rather than dispatched, so pages reach no command or
  // service before setup has finished.
  if (holding_calls_) {
    held_calls_.push_back({window.weak_from_this(), std::move(message), std::move(responder)});
    return;
  }
  dispatch(window, std::move(message), responder);
}

void AppImpl::dispatch(HostWindow& window, PageMessage message, const ResponderPtr& responder) {
  // Taken before the message is moved into a handler, because the catch blocks still need it.
  const std::string name = json_args::shown_name(message.name);
  // A handler's exception must not unwind through GTK's C frames.
  try {
    if (message.kind == PageMessage::Kind::Command)
      dispatch_command(window, std::move(message), responder);
    else
      dispatch_service_call(window, std::move(message), responder);
  } catch (const std::exception& error) {
    responder->reject(name + " failed: " + error.what());
  } catch (...) {
    responder->reject(name + " failed");
  }
}

void AppImpl::dispatch_command(HostWindow& window, PageMessage message,
                               const ResponderPtr& responder) {
  // The check sees the window label, the webview label and the page's current URL; a refusal's
  // message goes to the page as the rejection.
  auto admitted = context_.permissions.check_command(message.name, window.label(),
                                                     window.webview_label(), window.page_url());
  if (!admitted) return responder->reject(admitted.error().message);

  CommandCall call{message.name, std::move(message.args), window.label(), responder};
  // With no handler, or when the handler returns false, the command counts as unknown and the page
  // gets "<name> not found".
  if (!command_handler_ || !command_handler_(*this, call)) responder->reject(not_found(call.name));
}

void AppImpl::dispatch_service_call(HostWindow& window, PageMessage message,
                                    const ResponderPtr& responder) {
  auto grants = context_.permissions.check_service_call(message.name, window.label(),
                                                        window.webview_label(), window.page_url());
  if (!grants) return responder->reject(grants.error().message);

  // The name splits at its first dot: "fs.read.all" calls service "fs" with operation "read.all".
  // A name with no dot, or whose prefix names no service, is rejected as not found.
  const auto dot = message.name.find('.');
  Service* service = dot == std::string::npos
                         ? nullptr
                         : service_named(std::string_view(message.name).substr(0, dot));
  if (!service) return responder->reject(not_found(message.name));

  ServiceCall call;
  call.service = message.name.substr(0, dot);
  call.operation = message.name.substr(dot + 1);
  call.args = std::move(message.args);
  call.window_label = window.label();
  call.webview_label = window.webview_label();
  call.grants = std::move(*grants);
  // Only an unsigned numeric "channel" argument becomes this window's channel with that id; any
  // other value leaves call.channel default-constructed.
  if (auto channel = call.args.find("channel");
      channel != call.args.end() && channel->is_number_unsigned())
    call.channel = window.channel(channel->get<std::uint64_t>());
  call.responder = responder;
  // A false from handle means the service has no such operation, and the page gets the same
  // not-found rejection.
  if (!service->handle(*this, call)) responder->reject(not_found(message.name));
}

void AppImpl::release_held_calls() {
  // Cleared first, and the queue moved out and emptied, so calls made during these dispatches go
  // straight through instead of onto the queue being walked.
  holding_calls_ = false;
  auto held = std::move(held_calls_);
  held_calls_.clear();
  for (auto& call : held) {
    auto window = call.window.lock();
    // A window that closed while setup ran gets no dispatch; its caller receives a rejection
    // instead.
    if (!window || window->is_destroyed()) {
      call.responder->reject(json_args::shown_name(call.message.name) + ": the window is gone");
      continue;
    }
    dispatch(*window, std::move(call.message), call.responder);
  }
}

// The error on standard error, then, with the program's windows off the
// screen, in a dialog the user closes: a program started from the menu or
// at login has no terminal to read.
int AppImpl::end_run_with(const std::string& error) {
  std::cerr << "error: " << error << std::endl;
  for (const auto& window : windows()) static_cast<void>(window->hide());
  show_fatal_error(error);
  return 1;
}

// The order matters: declared windows open with calls held, setup runs, held calls are released,
// and only then does the GTK loop start. A failure returns 1; otherwise the status comes from
// exit, or 0 if exit was never called.
int AppImpl::run() {
  holding_calls_ = true;
  for (const auto& declaration : context_.configuration.app.windows) {
    // Windows without create_at_start are left for the program to open through create_window.
    if (!declaration.create_at_start) continue;
    // The first window that fails ends the run, and end_run_with hides those already open.
    if (auto window = open_window(window_options_from(window_settings_from(declaration))); !window)
      return end_run_with(window.error().message);
  }

  if (setup_) {
    Result<void> ready;
    // Only a std::exception becomes an error here, reported as "setup failed: " plus its message.
    try {
      ready = setup_(*this);
    } catch (const std::exception& error) {
      ready = make_error(error.what());
    }
    if (!ready) return end_run_with("setup failed: " + ready.error().message);
  }
  release_held_calls();

  // An exit asked for during setup, or by a held call dispatched just above, skips the loop
  // entirely.
  if (!exit_requested_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }

  if (relaunch_arguments_) {
    std::vector<char*> argv;
    // argv points into the strings held in relaunch_arguments_, which outlive the call, and ends
    // with the null pointer that execv requires.
    for (auto& argument : *relaunch_arguments_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // execv replaces the process image, so any output still in stdio buffers would be lost without
    // these flushes.
    std::cout.flush();
    std::fflush(nullptr);
    execv(relaunch_executable_.c_str(), argv.data());
    // execv returns only on failure, with errno set.
    return end_run_with("cannot start the program again: " + std::string(std::strerror(errno)));
  }
  return exit_status_;
}

void AppImpl::start_automation() {
  // Only reached when the builder accepted automation, which a build without
  // TOVALI_AUTOMATION never does.
  webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
  // The handler id is kept so the destructor can disconnect it from the context.
  automation_signal_ = g_signal_connect(web_context_.get(), "automation-started",
                                        G_CALLBACK(on_automation_started), this);
}

// Gives the session the program's name and version from its package, then answers the session's
// view requests through on_automation_create_view.
void AppImpl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
  auto* app = static_cast<AppImpl*>(self);
  using ApplicationInfoPtr =
      BoxedPtr<WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref>;
  const auto info = ApplicationInfoPtr::adopt(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), app->context_.package.name.c_str());
  const auto& version = app->context_.package.version;
  webkit_application_info_set_version(info.get(), version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

WebKitWebView* AppImpl::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the window the program named, still hidden as
  // created; it gets no other.
  auto* app = static_cast<AppImpl*>(self);
  if (app->main_view_handed_over_) return nullptr;
  auto main = app->windows_.find(app->settings_.automation_window);
  // When no window carries the automation label yet, nothing is handed over and the flag stays
  // clear, so a later request can still succeed.
  if (main == app->windows_.end()) return nullptr;
  app->main_view_handed_over_ = true;
  return main->second->web_view();
}

}  // namespace

bool init_gtk_on_x11() {
  // Only success is remembered: after a failed gtk_init_check, the next call tries again.
  static bool initialised = false;
  if (initialised) return true;
  // The host draws through X11 only: another backend named in the
  // environment must not win.
  g_unsetenv("GDK_BACKEND");
  gdk_set_allowed_backends("x11");
  initialised = gtk_init_check(nullptr, nullptr);
  return initialised;
}

Result<std::unique_ptr<App>> start_app(ApplicationContext context, AppParts parts) {
  // Runs first, so the calling thread is recorded as the main thread before GTK or any service
  // starts.
  mark_main_thread();
  if (!init_gtk_on_x11()) return make_error("cannot open display");
  name_fatal_error_dialogs(context.configuration.product_name);

  auto app = std::make_unique<AppImpl>(std::move(context), std::move(parts.state),
                                       std::move(parts.command_handler), std::move(parts.setup),
                                       std::move(parts.settings));
  // On failure the partly started app is destroyed here, along with the services already
  // initialised.
  if (auto started = app->start(std::move(parts.services)); !started) return started.error();
  return std::unique_ptr<App>(std::move(app));
}

int run(App& app) {
  // Only an AppImpl can run; any other App is refused with status 1.
  auto* host_app = dynamic_cast<AppImpl*>(&app);
  if (!host_app) {
    std::cerr << "error: run needs an App made by host::Builder\n";
    return 1;
  }
  return host_app->run();
}

}  // namespace host
