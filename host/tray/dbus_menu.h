#pragma once
// A flat menu exported over D-Bus as com.canonical.dbusmenu: desktop panels
// read its layout from here and send the user's clicks back. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "host/core/result.h"
#include "host/gobject_ptr.h"
#include "host/tray/dbus_object.h"

namespace host {

// What a panel shows of one item.
struct DbusMenuEntry {
  std::string label;  // plain text; mnemonic underscores are escaped on export
  bool enabled = true;
  bool check = false;    // drawn with a check mark
  bool checked = false;  // the check mark's state (check items only)
  // The accelerator hint as modifier names and the key's name, for example
  // {"Control", "Alt", "space"}; empty for none.
  std::vector<std::string> shortcut;
};

class DbusMenu {
 public:
  // Called with the entry's index when a panel reports a click on it.
  using ClickHandler = std::function<void(std::size_t index)>;

  // Exports the menu at `object_path` on `connection`; the entries' panel
  // ids are their index plus one (0 is the menu itself).
  static Result<std::unique_ptr<DbusMenu>> export_menu(GDBusConnection* connection,
                                                       std::string object_path,
                                                       std::vector<DbusMenuEntry> entries,
                                                       ClickHandler on_click);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Replaces one entry and tells the panels what changed: the entry's new
  // properties, then a new layout revision under that entry, so that a panel
  // which only follows the layout reads the entry again as well.
  void update(std::size_t index, DbusMenuEntry entry);

  const std::string& object_path() const { return object_path_; }

 private:
  DbusMenu() = default;
  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);

  // One handler per method of the interface, called from on_method_call.
  void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_property(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event_group(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation);

  struct MenuEvent {
    std::int32_t id;
    std::string event_id;
  };
  void act_on(const std::vector<MenuEvent>& events);

  bool has_id(std::int32_t id) const;
  GVariant* properties_of(std::int32_t id, const std::vector<std::string>& names) const;
  GVariant* layout_of(std::int32_t id, std::int32_t depth,
                      const std::vector<std::string>& names) const;

  GObjectPtr<GDBusConnection> connection_;
  std::string object_path_;
  std::vector<DbusMenuEntry> entries_;
  std::uint32_t revision_ = 1;
  ClickHandler on_click_;
  // Last, so the object leaves the bus before the rest of the menu goes.
  DbusObjectRegistration exported_object_;
};

}  // namespace host
