#pragma once
// An owned copy of a GDK event (gdk_event_copy, gtk_get_current_event),
// released with gdk_event_free.

#include <gdk/gdk.h>

#include <memory>

namespace host {

struct GdkEventDeleter {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventDeleter>;

}  // namespace host
