#pragma once
// The tray's menu as GTK shows it: each item a GtkMenuItem (a check item
// for a check), gathered in a GtkMenu that pops up at the pointer. The tray
// icon shows the same items to panels over D-Bus (DbusMenuEntry) and hears
// of every change through the item's handlers. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "host/gobject_ptr.h"
#include "host/tray/dbus_menu.h"
#include "host/tray/tray_types.h"

namespace host {

class TrayMenuItem final : public MenuItem {
 public:
  // Fails on an accelerator hint that does not parse.
  static Result<std::shared_ptr<TrayMenuItem>> create(MenuItemOptions options);
  ~TrayMenuItem() override;

  const std::string& id() const override { return options_.id; }
  Result<void> set_checked(bool checked) override;
  Result<bool> is_checked() const override;
  Result<void> set_text(std::string text) override;

  GtkWidget* widget() const { return widget_.get(); }
  DbusMenuEntry entry() const;
  // As if the user chose the item in the menu: a check item flips first.
  void activate();

  // Set by the menu's owner: the item looks different now / the user chose it.
  std::function<void()> on_changed;
  std::function<void(const std::string& id)> on_chosen;
  bool in_menu = false;

 private:
  explicit TrayMenuItem(MenuItemOptions options) : options_(std::move(options)) {}
  static void on_activate(GtkMenuItem* widget, gpointer data);

  MenuItemOptions options_;
  std::vector<std::string> shortcut_names_;
  GObjectPtr<GtkWidget> widget_;
  bool setting_ = false;  // set_checked is at work
};

class TrayMenu final : public Menu {
 public:
  // Fails on an item the tray service did not make, one already in a menu
  // and one given twice.
  static Result<std::shared_ptr<TrayMenu>> create(std::vector<std::shared_ptr<MenuItem>> items);
  explicit TrayMenu(std::vector<std::shared_ptr<TrayMenuItem>> items);
  ~TrayMenu() override;

  std::vector<std::shared_ptr<MenuItem>> items() const override {
    return {items_.begin(), items_.end()};
  }
  const std::vector<std::shared_ptr<TrayMenuItem>>& tray_items() const { return items_; }

  // Pops the menu up at the pointer. GTK wants the event that asked for it;
  // a panel's D-Bus call comes with none, so a press at the pointer stands in.
  void popup();

  GtkWidget* widget() const { return widget_.get(); }

  bool in_use = false;  // shown by a tray icon

 private:
  std::vector<std::shared_ptr<TrayMenuItem>> items_;
  GObjectPtr<GtkWidget> widget_;
};

}  // namespace host
