#pragma once
// Key combinations by name, as the global shortcut grabs them and the tray
// menu shows them beside an item.

#include <cstdint>
#include <string_view>

#include "host/core/result.h"

namespace host {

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

}  // namespace host
