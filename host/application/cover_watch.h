#pragma once
// Whether other windows cover all of one toplevel window, followed from the
// X server's stacking order. Main thread only.
//
// The server's visibility reports cannot serve: it redirects a window of a
// 32-bit visual (a transparent one) by itself, to blend it, and reports a
// redirected window as never covered. So the watch asks for every change
// among the screen's top windows (mapped, unmapped, moved, restacked) and,
// once the main loop is idle, adds up the rectangles of the mapped windows
// stacked above this one. A shaped window above counts as its rectangle.
//
// Under a compositing manager nothing counts as covered: a window above may
// be translucent, and what lies below it is then still seen.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

namespace host {

class CoverWatch {
 public:
  // `on_change` is called with the new state each time it changes; the
  // watch starts uncovered.
  CoverWatch(GtkWindow* window, std::function<void(bool covered)> on_change);
  ~CoverWatch();
  CoverWatch(const CoverWatch&) = delete;
  CoverWatch& operator=(const CoverWatch&) = delete;

  bool covered() const { return covered_; }

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);
  static gboolean on_idle(gpointer self);
  void schedule();
  // Nothing when the window is not on the screen: its state stays as it was.
  std::optional<bool> look() const;

  GtkWindow* window_;
  std::function<void(bool)> on_change_;
  GdkWindow* root_ = nullptr;
  GdkScreen* screen_ = nullptr;
  gulong composited_signal_ = 0;
  guint idle_ = 0;
  bool covered_ = false;
};

}  // namespace host
