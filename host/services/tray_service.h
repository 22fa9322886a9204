#pragma once
// The tray icon and its menu for the program: a StatusNotifierItem with a
// com.canonical.dbusmenu menu over the session bus, or an XEmbed icon when no
// StatusNotifierWatcher exists (host/tray/ does the work). Main thread only.

#include <memory>
#include <vector>

#include "host/app.h"
#include "host/core/permissions/operation_names.h"
#include "host/tray/tray_types.h"

namespace host {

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
