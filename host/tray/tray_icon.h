#pragma once
// The tray icon as the desktop shows it: a StatusNotifierItem with its menu
// exported over D-Bus, or the XEmbed icon while no StatusNotifierWatcher
// takes the item (or there is no session bus), never both. Both report the
// pointer to the settings' handlers, and both pop up the same GTK menu.
// Main thread only.

#include <memory>
#include <string>

#include <gio/gio.h>

#include "host/tray/dbus_menu.h"
#include "host/tray/gtk_menu.h"
#include "host/tray/status_notifier_item.h"
#include "host/tray/tray_types.h"
#include "host/tray/xembed_tray.h"

namespace host {

class DesktopTrayIcon final : public TrayIcon {
 public:
  // `menu` may be null; while the icon lives the menu's items report to it.
  DesktopTrayIcon(App& app, TrayIconSettings settings, std::shared_ptr<TrayMenu> menu);
  ~DesktopTrayIcon() override;
  DesktopTrayIcon(const DesktopTrayIcon&) = delete;
  DesktopTrayIcon& operator=(const DesktopTrayIcon&) = delete;

  // Exports the item as number `number` on `connection` (null for none: the
  // XEmbed icon alone), with its menu at /MenuBar.
  Result<void> start(GDBusConnection* connection, int number, const std::string& id,
                     const std::string& title);

  Result<void> set_tooltip(std::string tooltip) override;

 private:
  void report(const TrayIconEvent& event);
  void show_xembed(bool visible);
  void popup_menu();

  App& app_;
  TrayIconSettings settings_;
  std::shared_ptr<TrayMenu> menu_;
  std::unique_ptr<XembedTray> xembed_;
  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
};

}  // namespace host
