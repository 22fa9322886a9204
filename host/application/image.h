#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "host/core/result.h"

namespace host {

// Straight-alpha RGBA pixels, rows from the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes PNG bytes; the error carries the decoder's message.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace host
