#pragma once
// The application icon at 32 x 32, straight RGBA, rows from the top
// (4,096 bytes). The build decodes icons/32x32.png into this constant data.

#include <cstdint>
#include <span>

namespace config {

std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace config
