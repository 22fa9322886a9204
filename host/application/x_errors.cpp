#include "host/application/x_errors.h"

#include <gdk/gdkx.h>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/render.h>

namespace host {

namespace {

XErrorHandler gdk_handler = nullptr;
// The RENDER extension's first error code, or -1 without the extension.
int render_first_error = -1;

bool names_a_gone_resource(const XErrorEvent& error) {
  switch (error.error_code) {
    case BadWindow:
    case BadDrawable:
      return true;
    default:
      return render_first_error >= 0 && error.error_code == render_first_error + BadPicture;
  }
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (names_a_gone_resource(*error)) return 0;
  return gdk_handler ? gdk_handler(display, error) : 0;
}

}  // namespace

void let_errors_about_gone_resources_pass(GdkDisplay* display) {
  static bool installed = false;
  if (installed || !display || !GDK_IS_X11_DISPLAY(display)) return;
  installed = true;
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (XQueryExtension(gdk_x11_display_get_xdisplay(display), "RENDER", &opcode, &first_event,
                      &first_error))
    render_first_error = first_error;
  gdk_handler = XSetErrorHandler(&on_x_error);
}

}  // namespace host
