// Video messages from a phone, hostile or broken, through what a session runs on them: the
// joining into access units, the decoder's own scanning of NAL units, the repacking of its
// pictures and the conversion. The first byte is the preview shift; then messages, each after
// a 16-bit big-endian length.
#include <tuple>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "orvelle/image.h"
#include "orvelle/media/access_units.h"
#include "orvelle/media/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t shift = data[0] % 6;
  auto decoder = orvelle::media::new_video_decoder();
  if (!decoder) __builtin_trap();
  orvelle::media::AccessUnitJoiner joiner;
  std::vector<orvelle::media::AccessUnit> units;
  std::size_t at = 1;
  std::uint64_t time_us = 0;
  while (at + 2 <= size) {
    std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
    at += 2;
    length = std::min(length, size - at);
    joiner.push(std::span(data + at, length), time_us, units);
    at += length;
    time_us += 33'333;
    for (const auto& unit : units) {
      if (unit.restarts_decoding) {
        decoder = orvelle::media::new_video_decoder();
        if (!decoder) __builtin_trap();
      }
      // A failure leaves the decoder to go on with the next unit, as in a session.
      auto decoded = (*decoder)->decode(unit.bytes, static_cast<std::int64_t>(unit.time_us * 10));
      if (!decoded || !*decoded) continue;
      auto [width, height] = (*decoder)->picture_size();
      orvelle::RgbaImage picture;
      std::tie(picture.width, picture.height) = (*decoder)->to_rgba(shift, picture.rgba);
      if (width == 0 || height == 0 || picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
        __builtin_trap();
      }
    }
    units.clear();
  }
  return 0;
}
