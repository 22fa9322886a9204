#include "host/application/host_window.h"

#include <gdk/gdkx.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/core/permissions/permissions.h"
#include "host/core/window_shape.h"
#include "host/gobject_ptr.h"

namespace host {

namespace {

struct CairoRegionDeleter {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};

Error destroyed_error(const std::string& label) {
  return make_error("window " + label + " was destroyed");
}

// A view may show only the app origin. Anything else (a link, a redirect, a
// frame, about:blank or any other scheme) is refused, so no other document
// ever reaches the bridge and the page is never swapped for an empty one.
bool may_navigate_to(const char* uri) { return uri && is_local_page(uri); }

// The menu items that would move the page itself: an app page is the whole
// program, so going back, forward, stopping or reloading it is never offered.
bool navigates(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

// Drops the navigation items and any separator they leave at an end or
// next to another separator.
void remove_navigation_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> doomed;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (navigates(item)) doomed.push_back(item);
  }
  for (auto* item : doomed) webkit_context_menu_remove(menu, item);

  doomed.clear();
  bool after_item = false;
  WebKitContextMenuItem* pending_separator = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (!webkit_context_menu_item_is_separator(item)) {
      after_item = true;
      pending_separator = nullptr;
    } else if (!after_item || pending_separator) {
      doomed.push_back(item);
    } else {
      pending_separator = item;
    }
  }
  if (pending_separator) doomed.push_back(pending_separator);
  for (auto* item : doomed) webkit_context_menu_remove(menu, item);
}

bool within_x11_extent(long physical) { return physical >= 1 && physical <= kMaxWindowExtent; }

std::uint32_t to_physical(int logical, int scale) {
  return logical <= 0 ? 0u
                      : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

// The window's outer rectangle in logical pixels: the title bar and border
// of a decorated window belong to it. Once the window is mapped its frame
// says where it is; before that, GTK's own idea of its place and size.
GdkRectangle outer_frame(GtkWindow* window) {
  GdkRectangle frame{0, 0, 0, 0};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    gdk_window_get_frame_extents(gdk_window, &frame);
  } else {
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
  }
  return frame;
}

}  // namespace

std::shared_ptr<HostWindow> HostWindow::create(const WindowOptions& options,
                                               const WebViewEnvironment& environment,
                                               WindowHooks hooks) {
  std::shared_ptr<HostWindow> window(new HostWindow(options.label, std::move(hooks)));
  window->corner_radius_ = options.corner_radius;
  window->build(options, environment);
  return window;
}

HostWindow::HostWindow(std::string label, WindowHooks hooks)
    : label_(std::move(label)), hooks_(std::move(hooks)) {}

HostWindow::~HostWindow() {
  if (window_) {
    cover_watch_.reset();
    stop_following_compositing();
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    bridge_->detach();
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void HostWindow::build(const WindowOptions& options, const WebViewEnvironment& environment) {
  make_bridge();
  make_toplevel(options);
  make_view(environment);
  if (options.transparent) make_transparent();
  const int width = std::max(1, static_cast<int>(std::lround(options.inner_size.width)));
  const int height = std::max(1, static_cast<int>(std::lround(options.inner_size.height)));
  place(options, width, height);
  connect_signals(environment);
  show_and_load(options);
}

void HostWindow::make_bridge() {
  std::weak_ptr<HostWindow> weak = weak_from_this();
  bridge_ = PageBridge::create(label_, label_, [weak](PageMessage message, ResponderPtr responder) {
    auto self = weak.lock();
    if (!self || self->is_destroyed()) {
      responder->reject("window is being destroyed");
      return;
    }
    if (self->hooks_.on_page_message)
      self->hooks_.on_page_message(*self, std::move(message), std::move(responder));
  });
}

void HostWindow::make_toplevel(const WindowOptions& options) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_decorated(window_, options.decorations);
  // GTK never shrinks a window that is not resizable below a size it once
  // had, yet the page sets its own window's height. So every window is
  // resizable to GTK, and one the user may not resize is pinned by equal
  // minimum and maximum size hints, which window managers honour.
  gtk_window_set_resizable(window_, TRUE);
  user_resizable_ = options.resizable;
  gtk_window_set_focus_on_map(window_, options.visible && options.focused);

  if (options.icon && options.icon->width > 0 && options.icon->height > 0 &&
      options.icon->rgba.size() >= std::size_t{options.icon->width} * options.icon->height * 4) {
    // The pixels are constant data, so the pixbuf may refer to them.
    const auto icon = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        options.icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
        static_cast<int>(options.icon->width * 4), nullptr, nullptr));
    gtk_window_set_icon(window_, icon.get());
  }
}

void HostWindow::make_view(const WebViewEnvironment& environment) {
  const auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  // Software rendering draws these small pages correctly and spares the GL
  // stack's memory and start-up time.
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(),
                                                              environment.console_to_stdout);
  // Pages share one web process: a related view takes its context from the
  // view it is related to.
  GObject* view_object =
      environment.related_view
          ? static_cast<GObject*>(g_object_new(
                // A related view inherits being controlled by automation.
                WEBKIT_TYPE_WEB_VIEW, "related-view", environment.related_view, "settings",
                settings.get(), "user-content-manager", bridge_->content_manager(), nullptr))
          : static_cast<GObject*>(g_object_new(
                WEBKIT_TYPE_WEB_VIEW, "web-context", environment.context, "settings",
                settings.get(), "user-content-manager", bridge_->content_manager(),
                "is-controlled-by-automation", environment.controlled_by_automation, nullptr));
  view_ = WEBKIT_WEB_VIEW(view_object);
  bridge_->attach(view_);
}

void HostWindow::make_transparent() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
  gtk_widget_set_app_paintable(widget, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  shaped_ = !gdk_screen_is_composited(screen);
  // A compositor may start or stop while the window lives (xfwm4 switches
  // its own on and off): the cut follows it, or the corners show black.
  composited_screen_ = screen;
  composited_signal_ =
      g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
}

void HostWindow::place(const WindowOptions& options, int width, int height) {
  gtk_window_set_default_size(window_, width, height);
  if (!options.resizable) {
    static_cast<void>(pin_size(width, height));
  } else if (options.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(options.min_inner_size->width));
    geometry.min_height = static_cast<int>(std::lround(options.min_inner_size->height));
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.position) {
    gtk_window_move(window_, static_cast<int>(std::lround(options.position->x)),
                    static_cast<int>(std::lround(options.position->y)));
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  static_cast<void>(apply_shape_if_needed(width, height));
}

void HostWindow::connect_signals(const WebViewEnvironment& environment) {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  cover_watch_ = std::make_unique<CoverWatch>(window_, [this](bool) {
    if (hooks_.on_covered_changed) hooks_.on_covered_changed(*this);
  });
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  if (environment.controlled_by_automation)
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
}

void HostWindow::show_and_load(const WindowOptions& options) {
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(widget);
  if (options.visible) {
    gtk_widget_show(widget);
    if (options.focused) static_cast<void>(set_focus());
  }
  webkit_web_view_load_uri(view_, options.url.c_str());
}

Result<void> HostWindow::require_alive() const {
  if (!window_) return destroyed_error(label_);
  return {};
}

int HostWindow::scale() const {
  return window_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1;
}

void HostWindow::emit(const WindowEvent& event) {
  // A copy: the handler may replace itself or destroy the window.
  auto handler = handler_;
  if (handler) handler(event);
}

Result<void> HostWindow::trapped(std::string_view what,
                                 const std::function<void()>& requests) const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!GDK_IS_X11_DISPLAY(display)) {
    requests();
    return {};
  }
  gdk_x11_display_error_trap_push(display);
  requests();
  const int code = gdk_x11_display_error_trap_pop(display);
  if (code == 0) return {};
  return make_error("window " + label_ + ": the display refused " + std::string(what) +
                    " (X error " + std::to_string(code) + ")");
}

void HostWindow::stop_following_compositing() {
  if (composited_signal_ != 0) g_signal_handler_disconnect(composited_screen_, composited_signal_);
  composited_signal_ = 0;
  composited_screen_ = nullptr;
}

void HostWindow::on_composited_changed(GdkScreen* screen, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  const bool shaped = !gdk_screen_is_composited(screen);
  if (!window->window_ || shaped == window->shaped_) return;
  window->shaped_ = shaped;
  if (shaped) {
    window->shape_width_ = 0;
    window->shape_height_ = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_size(window->window_, &width, &height);
    static_cast<void>(window->apply_shape_if_needed(width, height));
  } else {
    // The compositor blends the see-through corners itself.
    static_cast<void>(window->trapped("the window's shape", [window] {
      gtk_widget_shape_combine_region(GTK_WIDGET(window->window_), nullptr);
    }));
  }
}

Result<void> HostWindow::apply_shape_if_needed(int width, int height) {
  if (!shaped_ || !window_ || (width == shape_width_ && height == shape_height_)) return {};
  shape_width_ = width;
  shape_height_ = height;
  std::unique_ptr<cairo_region_t, CairoRegionDeleter> region(cairo_region_create());
  for (const auto& band : rounded_rect_bands(width, height, corner_radius_)) {
    const cairo_rectangle_int_t rectangle{band.x, band.y, band.width, band.height};
    cairo_region_union_rectangle(region.get(), &rectangle);
  }
  return trapped("the window's shape",
                 [&] { gtk_widget_shape_combine_region(GTK_WIDGET(window_), region.get()); });
}

Result<void> HostWindow::pin_size(int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  return trapped("the window's size hints", [&] {
    gtk_window_set_geometry_hints(
        window_, nullptr, &geometry,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  });
}

Result<void> HostWindow::show() {
  if (auto alive = require_alive(); !alive) return alive;
  // A window mapped again is placed by the window manager as if it were new
  // (openbox centres it): put it back where it stood when it was hidden.
  if (hidden_at_ && !gtk_widget_get_visible(GTK_WIDGET(window_))) {
    const PhysicalPosition position = *hidden_at_;
    hidden_at_.reset();
    static_cast<void>(set_position(position));
  }
  // Showing means on the screen. GDK maps a window that was minimised when
  // it was hidden minimised again, and mutter keeps it so; a minimised one
  // that is still mapped comes back too.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_)) || iconified()) gtk_window_deiconify(window_);
  // Showing never asks for the keyboard focus; set_focus does.
  gtk_window_set_focus_on_map(window_, FALSE);
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) quiet_map_ = true;
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Result<void> HostWindow::hide() {
  if (auto alive = require_alive(); !alive) return alive;
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // Where the host's own move is taking it, if one is under way: the
    // place on the way there is nobody's choice.
    if (auto meant = moves_.under_way())
      hidden_at_ = *meant;
    else if (auto position = outer_position())
      hidden_at_ = *position;
  }
  on_screen_ = false;
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<void> HostWindow::set_focus() {
  if (auto alive = require_alive(); !alive) return alive;
  quiet_map_ = false;
  // A real server timestamp: window managers refuse focus requests that
  // carry none as attempts to steal the focus.
  guint32 time = GDK_CURRENT_TIME;
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
      gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    time = gdk_x11_get_server_time(gdk_window);
  return trapped("the focus", [&] { gtk_window_present_with_time(window_, time); });
}

Result<void> HostWindow::close() {
  if (auto alive = require_alive(); !alive) return alive;
  bool prevented = false;
  WindowEvent event{WindowEvent::Kind::CloseRequested, {}, {}, &prevented};
  emit(event);
  if (prevented || !window_) return {};
  return destroy();
}

Result<void> HostWindow::destroy() {
  if (auto alive = require_alive(); !alive) return alive;
  gtk_widget_destroy(GTK_WIDGET(window_));  // on_destroy does the rest
  return {};
}

Result<bool> HostWindow::is_visible() const {
  if (!window_) return destroyed_error(label_);
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Result<PhysicalPosition> HostWindow::outer_position() const {
  if (!window_) return destroyed_error(label_);
  const GdkRectangle frame = outer_frame(window_);
  const int factor = scale();
  return PhysicalPosition{frame.x * factor, frame.y * factor};
}

Result<PhysicalSize> HostWindow::outer_size() const {
  if (!window_) return destroyed_error(label_);
  const GdkRectangle frame = outer_frame(window_);
  const int factor = scale();
  return PhysicalSize{to_physical(frame.width, factor), to_physical(frame.height, factor)};
}

Result<PhysicalSize> HostWindow::inner_size() const {
  if (!window_) return destroyed_error(label_);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int factor = scale();
  return PhysicalSize{to_physical(width, factor), to_physical(height, factor)};
}

Result<PhysicalPosition> HostWindow::inner_position() const {
  if (!window_) return destroyed_error(label_);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return outer_position();
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  const int factor = scale();
  return PhysicalPosition{x * factor, y * factor};
}

Result<double> HostWindow::scale_factor() const {
  if (!window_) return destroyed_error(label_);
  return static_cast<double>(scale());
}

Result<void> HostWindow::set_position(PhysicalPosition position) {
  if (auto alive = require_alive(); !alive) return alive;
  const int factor = scale();
  if (position.x < -kMaxWindowExtent - 1 || position.x > kMaxWindowExtent ||
      position.y < -kMaxWindowExtent - 1 || position.y > kMaxWindowExtent)
    return make_error("window " + label_ + ": position " + std::to_string(position.x) + "," +
                      std::to_string(position.y) + " lies beyond what the display can take");
  // Neither this move nor the configure events still queued from before it
  // are the user's: they are not reported as Moved.
  const PhysicalPosition asked = moves_.request(position, on_screen_, g_get_monotonic_time());
  return trapped("the window's position",
                 [&] { gtk_window_move(window_, asked.x / factor, asked.y / factor); });
}

Result<void> HostWindow::set_inner_size(LogicalSize size) {
  if (auto alive = require_alive(); !alive) return alive;
  if (!(size.width >= 1) || !(size.height >= 1) || !std::isfinite(size.width) ||
      !std::isfinite(size.height))
    return make_error("window " + label_ + ": invalid size " + std::to_string(size.width) + "x" +
                      std::to_string(size.height));
  const long factor = scale();
  if (!within_x11_extent(std::lround(size.width) * factor) ||
      !within_x11_extent(std::lround(size.height) * factor))
    return make_error("window " + label_ + ": size " + std::to_string(size.width) + "x" +
                      std::to_string(size.height) + " is larger than the display can take (" +
                      std::to_string(kMaxWindowExtent) + " physical pixels)");
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  if (!user_resizable_) {
    if (auto pinned = pin_size(width, height); !pinned) return pinned;
  }
  gtk_window_resize(window_, width, height);
  return apply_shape_if_needed(width, height);
}

Result<void> HostWindow::start_dragging() {
  if (auto alive = require_alive(); !alive) return alive;
  // The drag belongs to the press that the page saw; once that button is up
  // there is nothing to follow.
  if (!press_.held) return {};
  press_.held = false;
  EventCopy press = std::move(press_.event);
  auto started = trapped("the drag", [&] {
    gtk_window_begin_move_drag(window_, static_cast<int>(press_.button),
                               static_cast<int>(std::lround(press_.root_x)),
                               static_cast<int>(std::lround(press_.root_y)), press_.time);
  });
  if (started && press) release_for_page(*press);
  return started;
}

// The window manager takes the pointer for the move and gets the button's
// release itself. The web view would go on thinking the button is down and
// take the next press for part of this one, so that press would do nothing:
// it gets the release it would have seen, where the press was (the pointer
// is there again relative to the window, which moved with it).
void HostWindow::release_for_page(const GdkEvent& press) {
  if (!view_ || press.button.button < 1 || press.button.button > 5) return;
  EventCopy release(gdk_event_copy(&press));
  release->type = GDK_BUTTON_RELEASE;
  release->button.state |= GDK_BUTTON1_MASK << (press.button.button - 1);
  gtk_main_do_event(release.get());
}

void HostWindow::on_event(std::function<void(const WindowEvent&)> handler) {
  handler_ = std::move(handler);
}

Result<std::string> HostWindow::title() const {
  if (!window_) return destroyed_error(label_);
  const char* text = gtk_window_get_title(window_);
  return std::string(text ? text : "");
}

Result<bool> HostWindow::is_maximized() const {
  if (!window_) return destroyed_error(label_);
  return static_cast<bool>(gtk_window_is_maximized(window_));
}

Result<bool> HostWindow::is_minimized() const {
  if (!window_) return destroyed_error(label_);
  return iconified();
}

bool HostWindow::iconified() const {
  GdkWindow* gdk_window = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> HostWindow::is_fullscreen() const {
  if (!window_) return destroyed_error(label_);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> HostWindow::is_focused() const {
  if (!window_) return destroyed_error(label_);
  return static_cast<bool>(gtk_window_is_active(window_));
}

Result<bool> HostWindow::is_decorated() const {
  if (!window_) return destroyed_error(label_);
  return static_cast<bool>(gtk_window_get_decorated(window_));
}

Result<bool> HostWindow::is_resizable() const {
  if (!window_) return destroyed_error(label_);
  return user_resizable_;
}

Result<void> HostWindow::toggle_maximize() {
  if (auto alive = require_alive(); !alive) return alive;
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
  return {};
}

std::string HostWindow::page_url() const {
  if (!view_) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void HostWindow::deliver(const Json& message) {
  if (window_) bridge_->deliver(message);
}

gboolean HostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  bool prevented = false;
  WindowEvent event{WindowEvent::Kind::CloseRequested, {}, {}, &prevented};
  window->emit(event);
  return prevented ? TRUE : FALSE;  // FALSE: GTK destroys the window
}

void HostWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  // The app may drop its last reference in on_destroyed; keep this alive.
  // Empty when destroyed from our own destructor: nothing else holds the
  // window then.
  const std::shared_ptr<HostWindow> keep = window->weak_from_this().lock();
  window->cover_watch_.reset();
  window->stop_following_compositing();
  g_signal_handlers_disconnect_by_data(window->window_, window);
  if (window->view_) g_signal_handlers_disconnect_by_data(window->view_, window);
  window->bridge_->detach();
  window->window_ = nullptr;
  window->view_ = nullptr;
  if (!keep) return;
  window->emit(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}, nullptr});
  if (window->hooks_.on_destroyed) window->hooks_.on_destroyed(*window);
}

gboolean HostWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  static_cast<void>(window->apply_shape_if_needed(event->width, event->height));
  if (auto position = window->outer_position()) {
    if (auto moved = window->moves_.configured(*position, g_get_monotonic_time()))
      window->emit(WindowEvent{WindowEvent::Kind::Moved, *moved, {}, nullptr});
  }
  if (!window->window_) return FALSE;
  const int factor = window->scale();
  PhysicalSize size{to_physical(event->width, factor), to_physical(event->height, factor)};
  if (window->last_inner_size_ != size) {
    window->last_inner_size_ = size;
    window->emit(WindowEvent{WindowEvent::Kind::Resized, {}, size, nullptr});
  }
  return FALSE;
}

gboolean HostWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  window->on_screen_ = true;
  if (auto position = window->outer_position()) {
    if (auto again = window->moves_.mapped(*position, g_get_monotonic_time())) {
      const int factor = window->scale();
      static_cast<void>(window->trapped("the window's position", [&] {
        gtk_window_move(window->window_, again->x / factor, again->y / factor);
      }));
    }
  }
  if (window->quiet_map_) {
    window->quiet_map_ = false;
    static_cast<void>(window->drop_attention_mark());
  }
  return FALSE;
}

gboolean HostWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<HostWindow*>(self)->on_screen_ = false;
  return FALSE;
}

// A window mapped without the focus is marked as demanding attention by
// some managers (KWin always, mutter when the focused window covers it), so
// a taskbar flags it at every start although nothing happened in it. It is
// the program's own quiet show: the mark goes, as a pager would take it off.
Result<void> HostWindow::drop_attention_mark() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return {};
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkScreen* screen = gdk_window_get_screen(gdk_window);
  GdkAtom mark = gdk_atom_intern_static_string("_NET_WM_STATE_DEMANDS_ATTENTION");
  if (!gdk_x11_screen_supports_net_wm_hint(screen, mark)) return {};
  XClientMessageEvent message{};
  message.type = ClientMessage;
  message.window = GDK_WINDOW_XID(gdk_window);
  message.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
  message.format = 32;
  message.data.l[0] = 0;  // _NET_WM_STATE_REMOVE
  message.data.l[1] = static_cast<long>(gdk_x11_atom_to_xatom_for_display(display, mark));
  message.data.l[2] = 0;
  message.data.l[3] = 1;  // from an application
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  return trapped("the attention mark", [&] {
    XSendEvent(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask,
               reinterpret_cast<XEvent*>(&message));
  });
}

gboolean HostWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<HostWindow*>(self)->emit(WindowEvent{WindowEvent::Kind::Focused, {}, {}, nullptr});
  return FALSE;
}

gboolean HostWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<HostWindow*>(self)->emit(WindowEvent{WindowEvent::Kind::Unfocused, {}, {}, nullptr});
  return FALSE;
}

gboolean HostWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    PointerPress& press = window->press_;
    press.button = event->button;
    press.root_x = event->x_root;
    press.root_y = event->y_root;
    press.time = event->time;
    press.held = true;
    press.event.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  }
  return FALSE;  // the page gets the press as well
}

gboolean HostWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  if (event->button == window->press_.button) {
    window->press_.held = false;
    window->press_.event.reset();
  }
  return FALSE;
}

void HostWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  auto* window = static_cast<HostWindow*>(self);
  if (load_event == WEBKIT_LOAD_COMMITTED && window->hooks_.on_new_document)
    window->hooks_.on_new_document(*window);
}

gboolean HostWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult*, gpointer) {
  remove_navigation_items(menu);
  // Nothing left to offer (a right press on the keys): no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean HostWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (!may_navigate_to(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Pages never open windows of their own.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void HostWindow::on_view_close(WebKitWebView*, gpointer self) {
  // The automation session closes its browsing context this way.
  static_cast<void>(static_cast<HostWindow*>(self)->destroy());
}

std::shared_ptr<HostWindow> find_host_window(App& app, std::string_view label) {
  return std::dynamic_pointer_cast<HostWindow>(app.find_window(label));
}

}  // namespace host
