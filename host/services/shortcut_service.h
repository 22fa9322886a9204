#pragma once
// System-wide key combinations, grabbed on the X11 root window.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/application/key_names.h"
#include "host/core/permissions/operation_names.h"

namespace host {

enum class ShortcutState { Pressed, Released };

struct Shortcut {
  std::string text;  // as registered, e.g. "ctrl+alt+space"
};

using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;

class GlobalShortcutService : public Service {
 public:
  GlobalShortcutService();
  ~GlobalShortcutService() override;

  // Fails when the text does not parse or when another client holds the
  // combination (every grabbed variant is then released again).
  Result<void> register_shortcut(std::string_view text, ShortcutHandler handler);

  std::string_view name() const override { return service_names::kGlobalShortcut; }
  Result<void> init(App& app) override;
  bool handle(App& app, ServiceCall& call) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
