#pragma once
// What the program makes a tray from: menu items, a menu and the tray icon
// with its settings, as the tray service hands them out. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/application/image.h"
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

}  // namespace host
