#include "host/application/x_errors.h"

#include <gdk/gdkx.h>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/render.h>

namespace host {

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

// What Xlib ran for each of these errors before; it may already drop one.
WireToError earlier_window = nullptr;
WireToError earlier_drawable = nullptr;
WireToError earlier_picture = nullptr;

Bool drop(WireToError earlier, Display* display, XErrorEvent* error, xError* wire) {
  if (earlier) earlier(display, error, wire);
  return False;
}

Bool on_bad_window(Display* display, XErrorEvent* error, xError* wire) {
  return drop(earlier_window, display, error, wire);
}
Bool on_bad_drawable(Display* display, XErrorEvent* error, xError* wire) {
  return drop(earlier_drawable, display, error, wire);
}
Bool on_bad_picture(Display* display, XErrorEvent* error, xError* wire) {
  return drop(earlier_picture, display, error, wire);
}

}  // namespace

void let_errors_about_gone_resources_pass(GdkDisplay* display) {
  static bool installed = false;
  if (installed || !display || !GDK_IS_X11_DISPLAY(display)) return;
  installed = true;
  Display* x = gdk_x11_display_get_xdisplay(display);
  // Xlib asks these before it hands an error to any handler. GDK puts its
  // own handler in place while one of its traps is pushed, and a trap's pop
  // waits for the server, so an error of an earlier request often comes back
  // then: a handler of ours would miss it there, and GDK would end the
  // program.
  earlier_window = XESetWireToError(x, BadWindow, &on_bad_window);
  earlier_drawable = XESetWireToError(x, BadDrawable, &on_bad_drawable);
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (XQueryExtension(x, "RENDER", &opcode, &first_event, &first_error))
    earlier_picture = XESetWireToError(x, first_error + BadPicture, &on_bad_picture);
}

}  // namespace host
