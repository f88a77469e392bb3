#pragma once
// The two bitmaps of a Windows icon, made from a straight-alpha RGBA tray picture. No system
// header: the conversion is tested on its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvelle/os/tray_icon.h"

namespace orvelle::os {

struct IconBitmaps {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 32-bit colour, B G R A per pixel, rows top to bottom, alpha straight as icons keep it.
  // Fully transparent pixels are black, so a mask-only drawing leaves the screen as it was.
  std::vector<std::uint8_t> bgra;
  // 1 bit per pixel, leftmost pixel in the high bit, set where the pixel is fully
  // transparent; each row padded to 16 bits, as a monochrome device-dependent bitmap wants.
  std::vector<std::uint8_t> mask;
  std::size_t mask_stride = 0;
};

// nullopt for an empty picture or one whose byte count is not width x height x 4.
std::optional<IconBitmaps> icon_bitmaps(const TrayImage& image);

}  // namespace orvelle::os
