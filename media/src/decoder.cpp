#include "orvelle/media/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace orvelle {

Result<H264Decoder> H264Decoder::create() {
  auto transform = os::H264DecoderTransform::create();
  if (!transform) return std::unexpected(std::move(transform.error()));
  return create(std::move(*transform));
}

Result<H264Decoder> H264Decoder::create(std::unique_ptr<os::H264DecoderTransform> transform) {
  H264Decoder decoder(std::move(transform));
  if (auto picked = decoder.pick_output(); !picked) return std::unexpected(std::move(picked.error()));
  return decoder;
}

Result<> H264Decoder::pick_output() {
  auto type = transform_->output_type();
  if (!type) return std::unexpected(std::move(type.error()));
  std::uint32_t frame_width = type->frame_width, frame_height = type->frame_height;
  if (std::uint64_t{frame_width} * frame_height > os::MAX_PICTURE_PIXELS) {
    return fail(fmt::format("picture too large ({} x {})", frame_width, frame_height));
  }
  // The magnitude in 64 bits: the stride may be reported as negative (bottom-up rows).
  std::uint64_t reported = type->default_stride ? static_cast<std::uint64_t>(std::abs(std::int64_t{*type->default_stride}))
                                                : frame_width;
  stride_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(reported, frame_width), UINT32_MAX));
  coded_height_ = frame_height;
  width_ = frame_width;
  height_ = frame_height;
  if (type->aperture && type->aperture->first >= 1 && type->aperture->second >= 1) {
    width_ = static_cast<std::uint32_t>(type->aperture->first);
    height_ = static_cast<std::uint32_t>(type->aperture->second);
  }
  return {};
}

Result<> H264Decoder::feed(std::int64_t time, std::span<const std::uint8_t> unit, std::vector<Nv12Picture>& pictures) {
  auto accepted = transform_->process_input(unit, time);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  if (!*accepted) {
    if (auto drained = drain(pictures); !drained) return drained;
    accepted = transform_->process_input(unit, time);
    if (!accepted) return std::unexpected(std::move(accepted.error()));
    if (!*accepted) return fail("decoder refused the access unit twice");
  }
  return drain(pictures);
}

Result<> H264Decoder::drain(std::vector<Nv12Picture>& pictures) {
  while (true) {
    auto output = transform_->process_output();
    if (!output) return std::unexpected(std::move(output.error()));
    if (std::holds_alternative<os::H264DecoderTransform::NeedMoreInput>(*output)) return {};
    if (std::holds_alternative<os::H264DecoderTransform::StreamChange>(*output)) {
      if (auto picked = pick_output(); !picked) return picked;
      continue;
    }
    pictures.push_back(Nv12Picture{std::move(std::get<std::vector<std::uint8_t>>(*output)), width_, height_, stride_,
                                   coded_height_});
  }
}

}  // namespace orvelle
