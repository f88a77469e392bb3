#include "orvelle/media/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace orvelle::media {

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
  chroma_ = type->planar_chroma ? Nv12Picture::Chroma::Planar : Nv12Picture::Chroma::Interleaved;
  width_ = frame_width;
  height_ = frame_height;
  if (type->aperture && type->aperture->first >= 1 && type->aperture->second >= 1) {
    width_ = static_cast<std::uint32_t>(type->aperture->first);
    height_ = static_cast<std::uint32_t>(type->aperture->second);
  }
  return {};
}

namespace {

constexpr std::uint8_t START_CODE[] = {0, 0, 0, 1};

bool is_slice(std::uint8_t type) { return type >= 1 && type <= os::NAL_IDR; }

// first_mb_in_slice is the slice header's first Exp-Golomb number; its first bit is 1 only
// for 0, the slice that opens a picture.
bool opens_picture(os::ByteView slice) { return slice.size() >= 2 && (slice[1] & 0x80) != 0; }

void append_nal(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> nal) {
  out.insert(out.end(), std::begin(START_CODE), std::end(START_CODE));
  out.insert(out.end(), nal.begin(), nal.end());
}

}  // namespace

Result<> H264Decoder::feed(std::int64_t time, std::span<const std::uint8_t> unit, std::vector<Nv12Picture>& pictures) {
  // Phones may send the parameter sets apart from the key frame that needs them; a system
  // decoder given such a message alone fails on it (no picture in it), and a replaced
  // decoder would then lose the sets and fail on every key frame after them.
  std::vector<os::ByteView> nals = os::split_annex_b(unit);
  bool has_sps = false, has_pps = false, has_slice = false, opens_key_frame = false;
  for (os::ByteView nal : nals) {
    std::uint8_t type = os::nal_type(nal);
    std::uint8_t kept = keep(nal);
    if (kept == os::NAL_SPS) {
      has_sps = true;
    } else if (kept == os::NAL_PPS) {
      has_pps = true;
    } else if (is_slice(type)) {
      if (!has_slice && type == os::NAL_IDR && opens_picture(nal)) opens_key_frame = true;
      has_slice = true;
    }
  }
  if (!has_slice) {
    kept_sets_pending_ |= has_sps || has_pps;
    return {};
  }
  if (has_sps && has_pps) {
    kept_sets_pending_ = false;
    return give(unit, time, pictures);
  }
  // Only in front of a picture's first slice: parameter sets between the slices of one
  // picture would end it there.
  if (!kept_sets_pending_ || !opens_key_frame || kept_sps_.empty() || kept_pps_.empty()) {
    return give(unit, time, pictures);
  }
  std::vector<std::uint8_t> joined;
  joined.reserve(kept_sps_.size() + kept_pps_.size() + unit.size() + 4 * sizeof START_CODE);
  bool sets_placed = false;
  for (os::ByteView nal : nals) {
    // An access unit delimiter stays first.
    if (!sets_placed && os::nal_type(nal) != os::NAL_AUD) {
      if (!has_sps) append_nal(joined, kept_sps_);
      if (!has_pps) append_nal(joined, kept_pps_);
      sets_placed = true;
    }
    append_nal(joined, nal);
  }
  kept_sets_pending_ = false;
  return give(joined, time, pictures);
}

std::uint8_t H264Decoder::keep(os::ByteView nal) {
  std::uint8_t type = os::nal_type(nal);
  if (type == os::NAL_SPS && nal.size() > 3 && nal.size() <= os::MAX_PARAMETER_SET_LEN) {
    kept_sps_.assign(nal.begin(), nal.end());
    return type;
  }
  if (type == os::NAL_PPS && nal.size() <= os::MAX_PARAMETER_SET_LEN) {
    kept_pps_.assign(nal.begin(), nal.end());
    return type;
  }
  return 0;
}

std::vector<std::uint8_t> H264Decoder::parameter_sets() const {
  std::vector<std::uint8_t> sets;
  if (!kept_sps_.empty()) append_nal(sets, kept_sps_);
  if (!kept_pps_.empty()) append_nal(sets, kept_pps_);
  return sets;
}

void H264Decoder::adopt_parameter_sets(std::span<const std::uint8_t> annex_b) {
  for (os::ByteView nal : os::split_annex_b(annex_b)) {
    if (keep(nal) != 0) kept_sets_pending_ = true;
  }
}

Result<> H264Decoder::give(std::span<const std::uint8_t> unit, std::int64_t time, std::vector<Nv12Picture>& pictures) {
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
                                   coded_height_, chroma_});
  }
}

}  // namespace orvelle::media
