#pragma once
// PNG encoding and decoding of 8-bit RGBA pictures (straight alpha), through libpng.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/error.h"

namespace orvelle {

// An 8-bit RGBA PNG of `width` x `height` pixels, rows top to bottom without padding,
// compressed for speed (screenshots). `rgba` must hold width * height * 4 bytes.
Result<std::vector<std::uint8_t>> encode_png_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height);

namespace png {

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// The PNG file bytes, with the encoder's default (smaller) compression.
Result<std::string> encode(const Picture& picture);
// Any PNG, converted to 8-bit straight RGBA.
Result<Picture> decode(std::string_view bytes);

}  // namespace png
}  // namespace orvelle
