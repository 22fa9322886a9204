#pragma once
// The tray icon and its menu: a StatusNotifierItem with a com.canonical.dbusmenu
// menu over the session bus, or an XEmbed icon when no StatusNotifierWatcher
// exists. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/application/image.h"
#include "host/core/permissions/operation_names.h"
#include "host/tray/tray_icon_event.h"

namespace host {

struct MenuItemOptions {
  std::string id;  // the item's identity in menu events
  std::string text;
  // Shown beside the text as a hint only, e.g. "ctrl+alt+space".
  std::optional<std::string> accelerator = std::nullopt;
  bool check = false;  // a check item
  bool checked = false;
  bool enabled = true;
};

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;
  virtual Result<void> set_checked(bool checked) = 0;
  virtual Result<bool> is_checked() const = 0;
  virtual Result<void> set_text(std::string text) = 0;
};

class Menu {
 public:
  virtual ~Menu() = default;
  virtual std::vector<std::shared_ptr<MenuItem>> items() const = 0;
};

struct TrayIconSettings {
  RgbaImage icon;
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = false;
  bool menu_on_right_click = true;
  std::function<void(App&, const std::string& item_id)> on_menu_event;
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Result<void> set_tooltip(std::string tooltip) = 0;
};

// The built-in tray and menu service ("tray" and "menu" operations for pages
// answer not found: the pages never build tray icons).
class TrayService : public Service {
 public:
  TrayService();

  // Fails on an accelerator hint that does not parse.
  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemOptions options);
  // Each item can be in one menu only.
  Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items);
  // The host keeps the icon until the process ends. One icon at a time: its
  // StatusNotifierItem is at /StatusNotifierItem and its menu at /MenuBar.
  // Needs init() first, for the App that the handlers get.
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconSettings settings);

  std::string_view name() const override { return service_names::kTray; }
  Result<void> init(App& app) override;
  bool handle(App& app, ServiceCall& call) override;

  ~TrayService() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
