#pragma once
// Hands a GLib call its `GError**` and keeps what the call reports in a
// GErrorPtr, so that no function holds a bare GError* it must remember to
// free:
//
//   GErrorPtr error;
//   auto bus = GObjectPtr<GDBusConnection>::adopt(
//       g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
//   if (!bus) return failure(error ? error->message : "no reason given");
//
// The holder takes the error when the whole expression with the call ends,
// and is emptied when the call reports none, so after each call it holds
// that call's error only.

#include <glib.h>

#include "host/gobject_ptr.h"

namespace host {

class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& holder) : holder_(holder) {}
  ~GErrorOut() { holder_.reset(raw_); }
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;

  // GLib wants the place empty on the way in.
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& holder_;
  GError* raw_ = nullptr;
};

inline GErrorOut out(GErrorPtr& holder) { return GErrorOut(holder); }

}  // namespace host
