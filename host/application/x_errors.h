#pragma once
// X errors that the end of another program sets off. A system tray (or any
// program that embeds a window of ours) is another client: when it dies, the
// windows of ours that it held die with it, and so do the pictures drawn on
// them, while GTK still has requests on their way that name them. The errors
// come back in the middle of GDK's own work, at no call of ours that a GDK
// error trap could enclose, and GDK ends the program on every error that no
// trap holds.

#include <gdk/gdk.h>

namespace host {

// From now on, on this display, an X error that says a window, a drawable or
// a picture does not exist (BadWindow, BadDrawable, RenderBadPicture) is
// dropped before any error handler sees it; every other goes to GDK's
// handler as before (its error traps, its message, its end of the program).
// The cost: a GDK error trap does not count the dropped ones either, so an
// asynchronous request on a window that has gone no longer makes the trap's
// pop report it (a synchronous request still fails by its answer). The first
// call does it; does nothing on a display that is not X11.
void let_errors_about_gone_resources_pass(GdkDisplay* display);

}  // namespace host
