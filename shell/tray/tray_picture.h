#pragma once
#include <cstdint>
#include <span>

namespace shell {

// The tray picture, a 32 x 32 RGBA PNG compiled into the program (the build
// generates the definition from icons/tray.png).
std::span<const std::uint8_t> tray_picture_png();

}  // namespace shell
