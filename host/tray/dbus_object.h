#pragma once
// One object exported on a D-Bus connection under one interface, taken back
// from the bus when the holder goes. Main thread only.

#include <string>
#include <string_view>

#include <gio/gio.h>

#include "host/core/result.h"
#include "host/gobject_ptr.h"

namespace host {

class DbusObjectRegistration {
 public:
  DbusObjectRegistration() = default;
  ~DbusObjectRegistration();
  DbusObjectRegistration(const DbusObjectRegistration&) = delete;
  DbusObjectRegistration& operator=(const DbusObjectRegistration&) = delete;

  // Exports `object` at `path` as the interface named `interface` in the
  // introspection XML, its calls going to `vtable` with `object` as their
  // data. `what` names the object in the error texts ("the menu").
  Result<void> export_object(GDBusConnection* connection, const std::string& path,
                             const char* introspection, const char* interface,
                             const GDBusInterfaceVTable& vtable, void* object,
                             std::string_view what);

 private:
  GObjectPtr<GDBusConnection> connection_;
  unsigned id_ = 0;
};

}  // namespace host
