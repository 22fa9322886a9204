/*
 * Parses the introspection XML, registers the object with GDBus under the named interface, and
 * keeps the connection and registration id so the destructor can unregister it. A zero id means
 * nothing is registered.
 */
#include "host/tray/dbus_object.h"

#include "host/gerror_out.h"

namespace host {

namespace {

using NodeInfoPtr = BoxedPtr<GDBusNodeInfo, g_dbus_node_info_ref, g_dbus_node_info_unref>;

}  // namespace

DbusObjectRegistration::~DbusObjectRegistration() {
  // The id stays 0 when export_object failed or never ran, so there is nothing to take off the
  // bus.
  if (id_ != 0) g_dbus_connection_unregister_object(connection_.get(), id_);
}

Result<void> DbusObjectRegistration::export_object(GDBusConnection* connection,
                                                   const std::string& path,
                                                   const char* introspection, const char* interface,
                                                   const GDBusInterfaceVTable& vtable, void* object,
                                                   std::string_view what) {
  GErrorPtr error;
  auto info = NodeInfoPtr::adopt(g_dbus_node_info_new_for_xml(introspection, out(error)));
  if (!info) return make_error(std::string(what) + " interface does not parse: " + error->message);

  const unsigned id = g_dbus_connection_register_object(
      connection, path.c_str(), g_dbus_node_info_lookup_interface(info.get(), interface), &vtable,
      object, nullptr, out(error));
  if (id == 0)
    return make_error("cannot export the " + std::string(what) + " at " + path + ": " +
                      error->message);
  // The connection and id are stored only after registration succeeds, so a failed export leaves
  // the holder empty.
  connection_ = GObjectPtr<GDBusConnection>::retain(connection);
  id_ = id;
  return {};
}

}  // namespace host
