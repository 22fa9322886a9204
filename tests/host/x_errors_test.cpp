#include "host/application/x_errors.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "private_desktop.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

// A window of this client that is gone: what a system tray's end leaves
// behind for the requests still on their way.
::Window gone_window(Display* x) {
  const ::Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 8, 8, 0, 0, 0);
  XDestroyWindow(x, window);
  return window;
}

// A request the server refuses with BadValue, whatever the windows: a
// window of no width.
void refused_for_its_value(Display* x) {
  XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 0, 8, 0, 0, 0);
}

class XErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(private_desktop::ensure());
    display_ = gdk_display_get_default();
    x_ = gdk_x11_display_get_xdisplay(display_);
    host::let_errors_about_gone_resources_pass(display_);
  }

  GdkDisplay* display_ = nullptr;
  Display* x_ = nullptr;
};

TEST_F(XErrors, RequestsOnAGoneWindowOutsideAnyTrapLeaveTheProgramRunning) {
  const ::Window window = gone_window(x_);
  // BadWindow, as GDK's own requests on the icon's window meet it.
  XMapWindow(x_, window);
  XChangeProperty(x_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("x"), 1);
  // BadDrawable, as drawing on it does.
  GC gc = XCreateGC(x_, DefaultRootWindow(x_), 0, nullptr);
  XFillRectangle(x_, window, gc, 0, 0, 4, 4);
  XFreeGC(x_, gc);
  XSync(x_, False);
  // A second call installs nothing more: the errors still pass.
  host::let_errors_about_gone_resources_pass(display_);
  XMapWindow(x_, window);
  XSync(x_, False);
  SUCCEED();
}

// GDK swaps its own handler in while a trap is pushed, and the trap's pop
// waits for the server: the error of a request sent before the trap comes
// back then, outside that trap's requests.
TEST_F(XErrors, AGoneWindowsErrorThatComesBackWhileATrapWaitsAlsoPasses) {
  XMapWindow(x_, gone_window(x_));
  gdk_x11_display_error_trap_push(display_);
  EXPECT_EQ(gdk_x11_display_error_trap_pop(display_), 0);
  XSync(x_, False);
  SUCCEED();
}

TEST_F(XErrors, GdksTrapsStillTakeEveryOtherError) {
  gdk_x11_display_error_trap_push(display_);
  refused_for_its_value(x_);
  EXPECT_EQ(gdk_x11_display_error_trap_pop(display_), BadValue);
  // And the innermost trap takes it, as GDK's traps nest.
  gdk_x11_display_error_trap_push(display_);
  gdk_x11_display_error_trap_push(display_);
  refused_for_its_value(x_);
  EXPECT_EQ(gdk_x11_display_error_trap_pop(display_), BadValue);
  EXPECT_EQ(gdk_x11_display_error_trap_pop(display_), 0);
}

TEST(XErrorsDeathTest, AnyOtherErrorOutsideATrapStillEndsTheProgramAsGdkDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!private_desktop::ensure()) std::exit(3);
        GdkDisplay* display = gdk_display_get_default();
        Display* x = gdk_x11_display_get_xdisplay(display);
        host::let_errors_about_gone_resources_pass(display);
        XMapWindow(x, gone_window(x));
        XSync(x, False);
        refused_for_its_value(x);
        XSync(x, False);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "The error was .BadValue");
}

}  // namespace
