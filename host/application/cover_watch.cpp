#include "host/application/cover_watch.h"

#include <gdk/gdkx.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace host {

namespace {

struct XFreeDeleter {
  void operator()(Window* windows) const {
    if (windows) XFree(windows);
  }
};

// The children of `window` bottom to top, and its parent; false when the
// server refused (the window is gone).
bool query_tree(Display* display, Window window, Window& parent,
                std::unique_ptr<Window[], XFreeDeleter>& children, unsigned& count) {
  Window root = 0;
  Window* list = nullptr;
  count = 0;
  if (!XQueryTree(display, window, &root, &parent, &list, &count)) return false;
  children.reset(list);
  return true;
}

PixelRect outer_rect(int x, int y, int width, int height, int border_width) {
  return {x, y, width + 2 * border_width, height + 2 * border_width};
}

// The root's child that holds `window`, or 0 when the server refused.
WindowId top_of(Display* display, Window window, Window root) {
  Window parent = 0;
  std::unique_ptr<Window[], XFreeDeleter> children;
  unsigned count = 0;
  while (query_tree(display, window, parent, children, count)) {
    if (parent == root) return window;
    if (parent == 0) return 0;
    window = parent;
  }
  return 0;
}

// What the event reports about a child of the root, or nothing for another
// kind of event and for the root's reports about itself (its own size).
std::optional<StackReport> report_of(const XEvent& event) {
  using Kind = StackReport::Kind;
  const unsigned long serial = event.xany.serial;
  const auto about = [&](Kind kind, Window window,
                         Window event_window) -> std::optional<StackReport> {
    if (window == event_window) return std::nullopt;
    return StackReport{kind, window, {}, 0, serial};
  };
  switch (event.type) {
    case CreateNotify: {
      const auto& e = event.xcreatewindow;
      return StackReport{Kind::created, e.window,
                         outer_rect(e.x, e.y, e.width, e.height, e.border_width), 0, serial};
    }
    case DestroyNotify:
      return about(Kind::removed, event.xdestroywindow.window, event.xdestroywindow.event);
    case ReparentNotify: {
      const auto& e = event.xreparent;
      if (e.parent != e.event) return StackReport{Kind::removed, e.window, {}, 0, serial};
      return StackReport{Kind::adopted, e.window, {e.x, e.y, 0, 0}, 0, serial};
    }
    case ConfigureNotify: {
      const auto& e = event.xconfigure;
      if (e.window == e.event) return std::nullopt;
      return StackReport{Kind::configured, e.window,
                         outer_rect(e.x, e.y, e.width, e.height, e.border_width), e.above, serial};
    }
    case GravityNotify: {
      auto report = about(Kind::moved, event.xgravity.window, event.xgravity.event);
      if (report) report->rect = {event.xgravity.x, event.xgravity.y, 0, 0};
      return report;
    }
    case MapNotify:
      return about(Kind::mapped, event.xmap.window, event.xmap.event);
    case UnmapNotify:
      return about(Kind::unmapped, event.xunmap.window, event.xunmap.event);
    case CirculateNotify:
      return about(event.xcirculate.place == PlaceOnTop ? Kind::raised : Kind::lowered,
                   event.xcirculate.window, event.xcirculate.event);
    default:
      return std::nullopt;
  }
}

// The reports that can change what lies above a window.
bool may_change_stacking(int type) {
  switch (type) {
    case CreateNotify:
    case DestroyNotify:
    case ReparentNotify:
    case ConfigureNotify:
    case GravityNotify:
    case MapNotify:
    case UnmapNotify:
    case CirculateNotify:
      return true;
    default:
      return false;
  }
}

}  // namespace

CoverWatch::CoverWatch(GtkWindow* window, std::function<void(bool)> on_change)
    : window_(window), on_change_(std::move(on_change)) {
  screen_ = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (!GDK_IS_X11_SCREEN(screen_)) return;
  root_ = gdk_screen_get_root_window(screen_);
  // Added to what this client already asks of the root, which GDK chose.
  Display* display = GDK_WINDOW_XDISPLAY(root_);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, GDK_WINDOW_XID(root_), &attributes))
    XSelectInput(display, GDK_WINDOW_XID(root_),
                 attributes.your_event_mask | SubstructureNotifyMask);
  gdk_window_add_filter(root_, on_root_event, this);
  composited_signal_ =
      g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  // The window's own map may come after its frame's, which the root reports.
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
}

CoverWatch::~CoverWatch() {
  if (idle_) g_source_remove(idle_);
  if (!root_) return;
  gdk_window_remove_filter(root_, on_root_event, this);
  g_signal_handler_disconnect(screen_, composited_signal_);
  g_signal_handlers_disconnect_by_data(window_, this);
}

GdkFilterReturn CoverWatch::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const XEvent& event = *static_cast<XEvent*>(xevent);
  if (!may_change_stacking(event.type)) return GDK_FILTER_CONTINUE;
  auto* watch = static_cast<CoverWatch*>(self);
  // A report another client sent is no word of the server's.
  if (watch->stack_taken_ && !event.xany.send_event) {
    if (const auto report = report_of(event)) watch->stack_.follow(*report);
  }
  // The window may have been taken into a frame or out of it, or its frame
  // may be gone: the root's child that holds it is looked for again.
  if (event.type == ReparentNotify ||
      (event.type == DestroyNotify && event.xdestroywindow.window == watch->top_))
    watch->top_ = 0;
  watch->schedule();
  return GDK_FILTER_CONTINUE;
}

gboolean CoverWatch::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* watch = static_cast<CoverWatch*>(self);
  // A manager may have framed the window since it was last on the screen.
  watch->top_ = 0;
  watch->schedule();
  return FALSE;
}

void CoverWatch::on_composited_changed(GdkScreen*, gpointer self) {
  static_cast<CoverWatch*>(self)->schedule();
}

// A burst of reports (a window dragged across the screen) is looked at once.
void CoverWatch::schedule() {
  if (!idle_) idle_ = g_idle_add(on_idle, this);
}

gboolean CoverWatch::on_idle(gpointer self) {
  auto* watch = static_cast<CoverWatch*>(self);
  watch->idle_ = 0;
  const auto now = watch->look();
  if (now && *now != watch->covered_) {
    watch->covered_ = *now;
    watch->on_change_(*now);
  }
  return G_SOURCE_REMOVE;
}

std::optional<bool> CoverWatch::look() {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (!root_ || !gtk_widget_get_mapped(widget)) return std::nullopt;
  if (gdk_screen_is_composited(screen_)) return false;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;

  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const Window root = GDK_WINDOW_XID(root_);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  // Any window may vanish between two of these requests.
  gdk_x11_display_error_trap_push(gdk_display);
  const auto take_stack = [&] {
    const unsigned long serial = NextRequest(display);
    Window parent = 0;
    std::unique_ptr<Window[], XFreeDeleter> children;
    unsigned count = 0;
    stack_taken_ = query_tree(display, root, parent, children, count);
    std::vector<WindowId> order(children.get(), children.get() + (stack_taken_ ? count : 0));
    stack_.reset(order, serial);
  };
  if (!stack_taken_ || !stack_.in_step()) take_stack();
  if (top_ == 0 || !stack_.holds(top_)) {
    top_ = top_of(display, GDK_WINDOW_XID(gdk_window), root);
    // Framed since the order was taken, by reports still on their way.
    if (top_ != 0 && !stack_.holds(top_)) take_stack();
  }
  // The window's own rectangle first, then what it leaves unknown above.
  for (int round = 0; round < 2; ++round) {
    const auto unknown = stack_.unknown_for(top_);
    if (unknown.empty()) break;
    for (const WindowId id : unknown) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, id, &attributes))
        stack_.describe(id,
                        outer_rect(attributes.x, attributes.y, attributes.width, attributes.height,
                                   attributes.border_width),
                        attributes.map_state == IsViewable, attributes.c_class == InputOutput);
      else
        stack_.gone(id);
    }
  }
  const auto covered = stack_.covered(top_);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return covered;
}

}  // namespace host
