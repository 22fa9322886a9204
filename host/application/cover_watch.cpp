#include "host/application/cover_watch.h"

#include <gdk/gdkx.h>

#include <memory>
#include <utility>
#include <vector>

#include "host/core/window_cover.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace host {

namespace {

// The reports about the root's children that can change what lies above a
// window: a top window mapped, unmapped, gone, moved, resized or restacked,
// or a window taken into a frame or out of it.
bool may_change_stacking(int type) {
  switch (type) {
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case DestroyNotify:
    case CirculateNotify:
    case ReparentNotify:
      return true;
    default:
      return false;
  }
}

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
  if (may_change_stacking(static_cast<XEvent*>(xevent)->type))
    static_cast<CoverWatch*>(self)->schedule();
  return GDK_FILTER_CONTINUE;
}

gboolean CoverWatch::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CoverWatch*>(self)->schedule();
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

std::optional<bool> CoverWatch::look() const {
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
  std::optional<bool> covered;
  // The root's child that holds the window: the manager's frame, or the
  // window itself when nothing framed it.
  Window top = GDK_WINDOW_XID(gdk_window);
  Window parent = 0;
  std::unique_ptr<Window[], XFreeDeleter> children;
  unsigned count = 0;
  bool found_top = false;
  while (query_tree(display, top, parent, children, count)) {
    if (parent == root) {
      found_top = true;
      break;
    }
    if (parent == 0) break;
    top = parent;
  }
  if (found_top && query_tree(display, root, parent, children, count)) {
    std::optional<PixelRect> own;
    std::vector<PixelRect> above;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!own && children[i] != top) continue;
      if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
      const PixelRect rect{attributes.x, attributes.y,
                           attributes.width + 2 * attributes.border_width,
                           attributes.height + 2 * attributes.border_width};
      if (!own)
        own = rect;
      else if (attributes.map_state == IsViewable && attributes.c_class == InputOutput)
        above.push_back(rect);
    }
    if (own) covered = hidden_by(*own, above);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return covered;
}

}  // namespace host
