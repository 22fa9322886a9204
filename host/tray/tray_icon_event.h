#pragma once
// What the pointer did on the tray icon, as either tray back end reports it.

namespace host {

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
};

}  // namespace host
