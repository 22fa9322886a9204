/*
 * Gives the host its tray icon and menus. The pages never reach it: handle() turns down every
 * call. create_menu_item and create_menu build tray-specific objects and hand them out under their
 * generic interfaces. create_tray_icon accepts only a menu made here. It starts the icon on a
 * session bus that is opened lazily and shares its App, number and naming with the icon. The
 * service keeps every icon it starts until the service itself ends. init() must run before any
 * icon is made.
 */
#include "host/services/tray_service.h"

#include <utility>

#include <gio/gio.h>

#include "host/gerror_out.h"
#include "host/gobject_ptr.h"
#include "host/tray/gtk_menu.h"
#include "host/tray/tray_icon.h"

namespace host {

struct TrayService::Impl {
  App* app = nullptr;
  GObjectPtr<GDBusConnection> connection;
  // Makes session_bus() try the bus only once; after a failed attempt every later icon is given a
  // null connection.
  bool bus_tried = false;
  // Passed to each icon's start and advanced only after that start succeeds, so a failed icon does
  // not use up a number.
  int next_number = 1;
  // Holding the icons here keeps them alive however the caller treats its own pointer.
  std::vector<std::shared_ptr<DesktopTrayIcon>> icons;

  // Opens the bus on the first icon rather than in init, so a program that never shows an icon
  // never connects.
  GDBusConnection* session_bus() {
    if (!bus_tried) {
      bus_tried = true;
      GErrorPtr error;
      connection = GObjectPtr<GDBusConnection>::adopt(
          g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
      if (error)
        g_printerr("tray: no session bus, using the XEmbed tray only: %s\n", error->message);
    }
    return connection.get();
  }
};

TrayService::TrayService() : impl_(std::make_unique<Impl>()) {}

TrayService::~TrayService() {
  // Icons go before the bus connection they are exported on.
  impl_->icons.clear();
}

Result<void> TrayService::init(App& app) {
  impl_->app = &app;
  return {};
}

bool TrayService::handle(App& /*app*/, ServiceCall& /*call*/) {
  // Pages never build tray icons or menus.
  return false;
}

// The tray-specific item is returned as the generic MenuItem; create_menu and create_tray_icon
// accept only objects built by this service.
Result<std::shared_ptr<MenuItem>> TrayService::create_menu_item(MenuItemOptions options) {
  auto item = TrayMenuItem::create(std::move(options));
  if (!item) return item.error();
  return std::shared_ptr<MenuItem>(std::move(item.value()));
}

Result<std::shared_ptr<Menu>> TrayService::create_menu(
    std::vector<std::shared_ptr<MenuItem>> items) {
  auto menu = TrayMenu::create(std::move(items));
  if (!menu) return menu.error();
  return std::shared_ptr<Menu>(std::move(menu.value()));
}

Result<std::shared_ptr<TrayIcon>> TrayService::create_tray_icon(TrayIconSettings settings) {
  // The icon needs the App that its handlers receive, and only init sets that.
  if (!impl_->app) return make_error("tray service is not initialised");
  std::shared_ptr<TrayMenu> menu;
  if (settings.menu) {
    // A menu made anywhere else fails this cast and is refused. in_use stops a second icon from
    // taking a menu that is already shown.
    menu = std::dynamic_pointer_cast<TrayMenu>(settings.menu);
    if (!menu) return make_error("a tray icon takes only a menu made by the tray service");
    if (menu->in_use) return make_error("the menu is already shown by another tray icon");
    menu->in_use = true;
  }
  App& app = *impl_->app;
  const auto& configuration = app.context().configuration;
  auto icon = std::make_shared<DesktopTrayIcon>(app, std::move(settings), std::move(menu));
  // The number and names come from the service and the configuration, so the icon's bus names stay
  // consistent across icons.
  if (Result<void> started = icon->start(impl_->session_bus(), impl_->next_number,
                                         configuration.identifier, configuration.product_name);
      !started)
    return started.error();
  ++impl_->next_number;
  impl_->icons.push_back(icon);
  return std::shared_ptr<TrayIcon>(std::move(icon));
}

}  // namespace host
