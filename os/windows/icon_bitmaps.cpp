/*
 * Converts an RGBA tray picture into the colour and mask bitmaps of a Windows icon. A single pass
 * over the pixels swaps red and blue into bgra and sets a mask bit for each fully transparent
 * pixel.
 */
#include "icon_bitmaps.h"

namespace orvelle::os {

std::optional<IconBitmaps> icon_bitmaps(const TrayImage& image) {
  std::size_t pixels = std::size_t{image.width} * image.height;
  if (pixels == 0 || image.rgba.size() != pixels * 4) return std::nullopt;
  IconBitmaps out;
  out.width = image.width;
  out.height = image.height;
  out.bgra.resize(pixels * 4);
  // The width in bits is rounded up to 16 and turned into bytes: a width of 20 gives (20 + 15) /
  // 16 * 2 = 4 bytes.
  out.mask_stride = (std::size_t{image.width} + 15) / 16 * 2;
  out.mask.assign(out.mask_stride * image.height, 0);
  for (std::size_t y = 0; y < image.height; ++y) {
    for (std::size_t x = 0; x < image.width; ++x) {
      std::size_t i = (y * image.width + x) * 4;
      std::uint8_t alpha = image.rgba[i + 3];
      if (alpha == 0) {
        // Pixel x sits in byte x / 8, counting from the high bit: x = 10 sets 0x20 in byte 1.
        out.mask[y * out.mask_stride + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        continue;  // bgra stays 0
      }
      out.bgra[i] = image.rgba[i + 2];
      out.bgra[i + 1] = image.rgba[i + 1];
      out.bgra[i + 2] = image.rgba[i];
      out.bgra[i + 3] = alpha;
    }
  }
  return out;
}

}  // namespace orvelle::os
