// Access units from a phone, hostile or broken: the decoder's own scanning of NAL units, the
// repacking of its pictures and the conversion. The first byte is the preview shift; then
// units, each after a 16-bit big-endian length.
#include <tuple>
#include <cstddef>
#include <cstdint>
#include <span>

#include "orvelle/link/video_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t shift = data[0] % 6;
  auto decoder = orvelle::link::new_video_decoder();
  if (!decoder) __builtin_trap();
  std::size_t at = 1;
  std::int64_t time = 0;
  while (at + 2 <= size) {
    std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
    at += 2;
    length = std::min(length, size - at);
    auto decoded = (*decoder)->decode(std::span(data + at, length), time);
    at += length;
    time += 333'333;
    if (!decoded) {
      auto fresh = orvelle::link::new_video_decoder();
      if (!fresh) __builtin_trap();
      decoder = std::move(fresh);
      continue;
    }
    if (!*decoded) continue;
    auto [width, height] = (*decoder)->picture_size();
    orvelle::RgbaImage picture;
    std::tie(picture.width, picture.height) = (*decoder)->to_rgba(shift, picture.rgba);
    if (width == 0 || height == 0 || picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
      __builtin_trap();
    }
  }
  return 0;
}
