#pragma once
// The one picture type, from the colour conversion to the PNG file and the texture.
#include <cstdint>
#include <vector>

namespace orvelle {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4 bytes, R G B A, rows top to bottom without padding
};

}  // namespace orvelle
