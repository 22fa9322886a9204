#pragma once
// One tray icon as an org.kde.StatusNotifierItem on the session bus: the
// icon that current Linux panels show. It owns a bus name of its own and
// registers that name with the org.kde.StatusNotifierWatcher whenever one is
// on the bus. A watcher may own its name before it serves its object (and
// refuse the first registrations, UnknownObject): the item asks again, after
// 0.1 s and then twice as long each time up to 5 s, for as long as that
// watcher keeps its name. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "host/application/image.h"
#include "host/core/result.h"
#include "host/core/retry_delays.h"
#include "host/gobject_ptr.h"
#include "host/tray/dbus_object.h"

namespace host {

class StatusNotifierItem {
 public:
  struct Description {
    std::string id;     // stays the same between runs: the application's identifier
    std::string title;  // the application's name
    RgbaImage icon;
    std::string tooltip;
    std::string menu_path;  // the object path of the item's dbusmenu
  };
  struct Handlers {
    std::function<void(int x, int y)> activate;            // a primary (left) click
    std::function<void(int x, int y)> secondary_activate;  // a middle click
    std::function<void(int x, int y)> context_menu;        // a right click
    // True once a watcher accepted the item, false while none has it (also
    // when the first look finds no watcher on the bus).
    std::function<void(bool registered)> registration_changed;
  };

  static constexpr const char* kObjectPath = "/StatusNotifierItem";

  // Exports the item at kObjectPath and asks for the bus name
  // "org.kde.StatusNotifierItem-<pid>-<number>".
  static Result<std::unique_ptr<StatusNotifierItem>> export_item(GDBusConnection* connection,
                                                                 int number,
                                                                 Description description,
                                                                 Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_tooltip(std::string tooltip);
  const std::string& bus_name() const { return bus_name_; }

 private:
  StatusNotifierItem() = default;
  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);
  static void on_name_acquired(GDBusConnection*, const char* name, gpointer self);
  static void on_name_lost(GDBusConnection*, const char* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* connection, GAsyncResult* result, gpointer pending);
  static gboolean on_retry(gpointer self);

  void register_when_ready();
  void cancel_registration();
  void retry_later();
  void cancel_retry();
  void set_registered(bool registered);
  GVariant* tooltip_variant() const;

  GObjectPtr<GDBusConnection> connection_;
  Description description_;
  Handlers handlers_;
  std::string bus_name_;
  unsigned name_owner_ = 0;
  unsigned watcher_watch_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool registered_ = false;
  bool first_report_done_ = false;
  // The registration call still on its way, if any. A new watcher or the
  // item's end cancels it, so a late answer meant for a watcher that is gone
  // cannot undo a newer registration.
  GObjectPtr<GCancellable> pending_registration_;
  // The asks again after a refusal, while the watcher that refused keeps
  // its name; a new watcher starts the waits from the first again.
  RetryDelays retry_delays_{std::chrono::milliseconds(100), std::chrono::milliseconds(5000)};
  unsigned retry_source_ = 0;
  // Whether this watcher's refusal was written on standard error already:
  // once for each watcher, not once for each ask.
  bool refusal_told_ = false;
  // Last, so the object leaves the bus after the name is given up, before
  // the rest of the item goes.
  DbusObjectRegistration exported_object_;
};

}  // namespace host
