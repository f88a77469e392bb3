#pragma once
// PNG encoding and decoding of 8-bit RGBA pictures (straight alpha), through libpng.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::png {

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// The PNG file bytes, with the encoder's default settings.
Result<std::string> encode(const Picture& picture);
// Any PNG, converted to 8-bit straight RGBA.
Result<Picture> decode(std::string_view bytes);

}  // namespace orvelle::png
