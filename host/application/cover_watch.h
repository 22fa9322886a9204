#pragma once
// Whether other windows cover all of one toplevel window, followed from the
// X server's stacking order. Main thread only.
//
// The server's visibility reports cannot serve: it redirects a window of a
// 32-bit visual (a transparent one) by itself, to blend it, and reports a
// redirected window as never covered. So the watch asks for every report
// about the screen's top windows (created, mapped, unmapped, moved,
// restacked, gone) and keeps their stacking from the reports themselves
// (WindowStack); once the main loop is idle it adds up the rectangles of
// the mapped windows stacked above this one. The server is asked the order
// once, at the first check, and about a window only when a report left
// something unknown that could decide the answer, once for that window: a
// window dragged about costs no request, and unmapped windows cost none
// either. A shaped window above counts as its rectangle.
//
// Under a compositing manager nothing counts as covered: a window above may
// be translucent, and what lies below it is then still seen.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "host/core/window_cover.h"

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
  std::optional<bool> look();

  GtkWindow* window_;
  std::function<void(bool)> on_change_;
  GdkWindow* root_ = nullptr;
  GdkScreen* screen_ = nullptr;
  gulong composited_signal_ = 0;
  guint idle_ = 0;
  bool covered_ = false;
  // The root's children as the order last taken and the reports tell them.
  WindowStack stack_;
  bool stack_taken_ = false;
  // The root's child that holds the window (the manager's frame, or the
  // window itself); 0 until it is looked for again.
  WindowId top_ = 0;
};

}  // namespace host
