#include "host/application/cover_watch.h"

#include <chrono>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "private_desktop.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace {

// The watched window, on a screen of its own with no window manager, so
// that it and the other program's window are both children of the root.
constexpr int kX = 100, kY = 100, kWidth = 300, kHeight = 200;

// A plain window of another program, with its own connection to the server.
class OtherWindow {
 public:
  OtherWindow() : x_(XOpenDisplay(std::getenv("DISPLAY"))) {
    if (!x_) return;
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    window_ =
        XCreateWindow(x_, root(), kX - 50, kY - 50, kWidth + 100, kHeight + 100, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(x_, window_);
    XFlush(x_);
  }
  ~OtherWindow() {
    if (!x_) return;
    XDestroyWindow(x_, window_);
    XCloseDisplay(x_);
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  bool connected() const { return x_ != nullptr; }

  void move(int x, int y) { done(XMoveWindow(x_, window_, x, y)); }
  // Into the root it is in already: the server raises it and moves it.
  void reparent_into_root(int x, int y) { done(XReparentWindow(x_, window_, root(), x, y)); }
  void lower() { done(XLowerWindow(x_, window_)); }
  void unmap() { done(XUnmapWindow(x_, window_)); }
  void map() { done(XMapWindow(x_, window_)); }

 private:
  ::Window root() const { return DefaultRootWindow(x_); }
  void done(int) { XFlush(x_); }

  Display* x_;
  ::Window window_ = 0;
};

TEST(CoverWatch, FollowsAnotherProgramsWindowOverItBesideItAndReparentedIntoTheRoot) {
  ASSERT_TRUE(private_desktop::ensure());
  GtkWindow* watched = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_move(watched, kX, kY);
  gtk_window_set_default_size(watched, kWidth, kHeight);
  gtk_widget_show(GTK_WIDGET(watched));
  {
    host::CoverWatch watch(watched, [](bool) {});
    ASSERT_TRUE(
        private_desktop::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(watched)); }));
    OtherWindow other;
    ASSERT_TRUE(other.connected());

    const struct {
      const char* name;
      std::function<void()> step;
      bool covered;
    } cases[] = {
        {"mapped over it", [] {}, true},
        {"moved beside it", [&] { other.move(kX + kWidth + 50, kY); }, false},
        {"reparented into the root over it", [&] { other.reparent_into_root(kX - 50, kY - 50); },
         true},
        {"reparented into the root beside it",
         [&] { other.reparent_into_root(kX + kWidth + 50, kY); }, false},
        {"moved over it again", [&] { other.move(kX - 50, kY - 50); }, true},
        {"lowered below it", [&] { other.lower(); }, false},
        {"reparented into the root over it, so raised",
         [&] { other.reparent_into_root(kX - 50, kY - 50); }, true},
        {"unmapped", [&] { other.unmap(); }, false},
        {"mapped again", [&] { other.map(); }, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      c.step();
      EXPECT_TRUE(private_desktop::run_until([&] { return watch.covered() == c.covered; }));
      // And it stays so once every report has come in.
      private_desktop::run_for(std::chrono::milliseconds(200));
      EXPECT_EQ(watch.covered(), c.covered);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(watched));
}

}  // namespace
