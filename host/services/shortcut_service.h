#pragma once
// System-wide key combinations, grabbed on the X11 root window.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/core/operation_names.h"

namespace host {

enum class ShortcutState { Pressed, Released };

// A key combination as its text names it: "ctrl+alt+space" is Control and Alt
// held with the key whose X keysym is "space".
struct KeyCombination {
  enum Modifier : unsigned { Shift = 1u << 0, Control = 1u << 1, Alt = 1u << 2, Super = 1u << 3 };
  unsigned modifiers = 0;    // Modifier bits
  std::uint32_t keysym = 0;  // an X keysym, which is also GDK's keyval
  friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// Parses "<modifier>+...+<key>". Modifiers are ctrl or control, alt, shift,
// super or meta, in any case; the key is an X keysym name ("space", "a",
// "F5", "Page_Up"), also in any case. Needs no display.
Result<KeyCombination> parse_key_combination(std::string_view text);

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
