#pragma once
// The PNG codec for 8-bit RGBA pictures (straight alpha); libpng stays behind this module.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/image.h"

namespace orvelle::media {

// Fast for screenshots of the stream (a phone-sized picture in well under half the time),
// Small for the icons, which are written once and shipped.
enum class PngCompression { Fast, Small };

// The PNG file of `width` x `height` pixels, rows top to bottom without padding. Fails on an
// empty picture or when `rgba` does not hold exactly width * height * 4 bytes.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, PngCompression compression);
inline Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& picture, PngCompression compression) {
  return encode_png(picture.rgba, picture.width, picture.height, compression);
}

// Any PNG, converted to 8-bit straight RGBA.
Result<RgbaImage> decode_png(std::string_view bytes);

}  // namespace orvelle::media
