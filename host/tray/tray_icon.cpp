/*
 * Shows the program's tray icon either as a StatusNotifierItem whose menu is exported over D-Bus,
 * or as an XEmbed icon. start ties every menu item to this icon, then exports the menu at /MenuBar
 * before the item that names that path. The item's registration_changed handler makes or hides the
 * XEmbed icon as a watcher takes or drops the item. Pointer events from both back ends pass
 * through report to on_icon_event, and menus open through popup_menu on the shared TrayMenu.
 */
#include "host/tray/tray_icon.h"

#include <utility>

namespace host {

namespace {

constexpr const char* kMenuPath = "/MenuBar";

TrayIconEvent click(MouseButton button) {
  TrayIconEvent event;
  event.kind = TrayIconEvent::Kind::Click;
  event.button = button;
  event.state = ButtonState::Released;
  return event;
}

}  // namespace

DesktopTrayIcon::DesktopTrayIcon(App& app, TrayIconSettings settings,
                                 std::shared_ptr<TrayMenu> menu)
    : app_(app), settings_(std::move(settings)), menu_(std::move(menu)) {}

// The items' callbacks capture this, and the shared menu may outlive the icon, so the callbacks
// are cleared before the icon goes; in_use is set false so the menu is marked free again.
DesktopTrayIcon::~DesktopTrayIcon() {
  if (!menu_) return;
  for (const auto& item : menu_->tray_items()) {
    item->on_changed = nullptr;
    item->on_chosen = nullptr;
  }
  menu_->in_use = false;
}

Result<void> DesktopTrayIcon::start(GDBusConnection* connection, int number, const std::string& id,
                                    const std::string& title) {
  if (menu_) {
    const auto& items = menu_->tray_items();
    for (std::size_t index = 0; index < items.size(); ++index) {
      // The index is fixed when the callback is made, and the item's entry is read again each time
      // it changes. Before the menu is exported, or with no session bus, dbus_menu_ is null and
      // the change is dropped.
      items[index]->on_changed = [this, index] {
        if (dbus_menu_) dbus_menu_->update(index, menu_->tray_items()[index]->entry());
      };
      items[index]->on_chosen = [this](const std::string& item_id) {
        if (settings_.on_menu_event) settings_.on_menu_event(app_, item_id);
      };
    }
  }

  // Without a session bus no panel can see a StatusNotifierItem; the
  // XEmbed icon is all there is.
  if (!connection) {
    show_xembed(true);
    return {};
  }

  // The entries follow the order of tray_items(), so the index that DbusMenu passes back on
  // activation names the same item. An index past the end is ignored.
  std::vector<DbusMenuEntry> entries;
  if (menu_)
    for (const auto& item : menu_->tray_items()) entries.push_back(item->entry());
  auto dbus_menu =
      DbusMenu::export_menu(connection, kMenuPath, std::move(entries), [this](std::size_t index) {
        if (menu_ && index < menu_->tray_items().size()) menu_->tray_items()[index]->activate();
      });
  // When either export fails, start returns before any icon of either kind is made.
  if (!dbus_menu) return dbus_menu.error();
  dbus_menu_ = std::move(dbus_menu.value());

  StatusNotifierItem::Description description;
  description.id = id;
  description.title = title;
  description.icon = settings_.icon;
  description.tooltip = settings_.tooltip;
  description.menu_path = kMenuPath;
  StatusNotifierItem::Handlers handlers;
  // Panels send no presses, only the finished click.
  handlers.activate = [this](int, int) {
    if (settings_.menu_on_left_click) popup_menu();
    report(click(MouseButton::Left));
  };
  handlers.secondary_activate = [this](int, int) { report(click(MouseButton::Middle)); };
  handlers.context_menu = [this](int, int) {
    if (settings_.menu_on_right_click) popup_menu();
    report(click(MouseButton::Right));
  };
  // Whichever kind of tray the desktop has shows the icon, never both.
  handlers.registration_changed = [this](bool registered) { show_xembed(!registered); };
  auto item = StatusNotifierItem::export_item(connection, number, std::move(description),
                                              std::move(handlers));
  if (!item) return item.error();
  item_ = std::move(item.value());
  return {};
}

// The stored tooltip is also the one that an XEmbed icon made later starts with.
Result<void> DesktopTrayIcon::set_tooltip(std::string tooltip) {
  settings_.tooltip = std::move(tooltip);
  if (xembed_) xembed_->set_tooltip(settings_.tooltip);
  if (item_) item_->set_tooltip(settings_.tooltip);
  return {};
}

void DesktopTrayIcon::report(const TrayIconEvent& event) {
  if (settings_.on_icon_event) settings_.on_icon_event(app_, event);
}

// Made when first needed: even a moment's status icon asks the system
// tray for a place.
void DesktopTrayIcon::show_xembed(bool visible) {
  // Asking to hide an icon that was never made does nothing.
  if (!xembed_ && visible) {
    XembedTray::Handlers handlers;
    handlers.pointer_event = [this](const TrayIconEvent& event) {
      // The XEmbed icon opens the menu on the left press itself, while panels open it on the
      // finished click. A double click arrives as DoubleClick and does not open the menu.
      if (event.kind == TrayIconEvent::Kind::Click && event.state == ButtonState::Pressed &&
          event.button == MouseButton::Left && settings_.menu_on_left_click)
        popup_menu();
      report(event);
    };
    handlers.context_menu = [this] {
      if (settings_.menu_on_right_click) popup_menu();
    };
    xembed_ = std::make_unique<XembedTray>(settings_.icon, settings_.tooltip, std::move(handlers));
  }
  if (xembed_) xembed_->set_visible(visible);
}

void DesktopTrayIcon::popup_menu() {
  // An absent or empty menu shows nothing.
  if (menu_ && !menu_->tray_items().empty()) menu_->popup();
}

}  // namespace host
