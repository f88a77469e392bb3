/*
 * Turns H.264 access units into NV12 pictures through a system decoder transform and keeps the
 * newest one for conversion to RGBA. decode() passes each unit to feed(), which tracks the SPS and
 * PPS, skips units that hold no slice or arrive before both sets, and checks the first slice
 * header. Units that pass go to give(), then drain() collects every output picture into unshown_.
 * pick_output() sets the size, stride and chroma layout that drain() stamps on each picture, so it
 * runs at creation and again whenever the stream's output type changes.
 */
#include "orvelle/media/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "orvelle/media/picture.h"

namespace orvelle::media {

Result<H264Decoder> H264Decoder::create() {
  auto transform = os::H264DecoderTransform::create();
  if (!transform) return std::unexpected(std::move(transform.error()));
  return create(std::move(*transform));
}

Result<H264Decoder> H264Decoder::create(std::unique_ptr<os::H264DecoderTransform> transform) {
  H264Decoder decoder(std::move(transform));
  // The output layout must be known before the first picture arrives, so a transform whose output
  // type cannot be read fails creation.
  if (auto picked = decoder.pick_output(); !picked) return std::unexpected(std::move(picked.error()));
  return decoder;
}

Result<> H264Decoder::pick_output() {
  auto type = transform_->output_type();
  if (!type) return std::unexpected(std::move(type.error()));
  std::uint32_t frame_width = type->frame_width, frame_height = type->frame_height;
  // The product is taken in 64 bits so that two large 32-bit dimensions cannot wrap past the
  // limit.
  if (std::uint64_t{frame_width} * frame_height > os::MAX_PICTURE_PIXELS) {
    return fail(fmt::format("picture too large ({} x {})", frame_width, frame_height));
  }
  // The magnitude in 64 bits: the stride may be reported as negative (bottom-up rows).
  std::uint64_t reported = type->default_stride ? static_cast<std::uint64_t>(std::abs(std::int64_t{*type->default_stride}))
                                                : frame_width;
  // A row is never shorter than the picture is wide, and a missing stride means rows are packed.
  // For example, a reported stride of -2048 with a width of 1920 gives 2048.
  stride_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(reported, frame_width), UINT32_MAX));
  coded_height_ = frame_height;
  chroma_ = type->planar_chroma ? Nv12Picture::Chroma::Planar : Nv12Picture::Chroma::Interleaved;
  width_ = frame_width;
  height_ = frame_height;
  // A usable aperture narrows only the visible width and height; coded_height_ keeps the full
  // frame height for locating the planes.
  if (type->aperture && type->aperture->first >= 1 && type->aperture->second >= 1) {
    width_ = static_cast<std::uint32_t>(type->aperture->first);
    height_ = static_cast<std::uint32_t>(type->aperture->second);
  }
  return {};
}

Result<> H264Decoder::feed(std::int64_t time, std::span<const std::uint8_t> unit, std::vector<Nv12Picture>& pictures) {
  std::optional<os::ByteView> first_slice;
  for (os::ByteView nal : os::split_annex_b(unit)) {
    std::uint8_t type = os::nal_type(nal);
    if (type == os::NAL_SPS) {
      // An unreadable SPS leaves the last readable one in place.
      if (auto parameters = os::read_sps(nal)) sps_ = parameters;
    } else if (type == os::NAL_PPS) {
      pps_seen_ = true;
    } else if (os::is_slice(type) && !first_slice) {
      first_slice = nal;
    }
  }
  // A system decoder refuses a unit without a picture in it, and slices before the stream's
  // sets are the phone's stream only beginning.
  if (!first_slice || !sps_ || !pps_seen_) return {};
  // Checked here so that undecodable data is a failure on every system: some decoders take it
  // in silently and wait for more.
  if (!os::read_slice_header(*first_slice, *sps_)) return fail("decode: unreadable slice header");
  return give(unit, time, pictures);
}

// When the transform refuses input, draining its pending output makes room and the unit is offered
// once more. A second refusal is an error.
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

// Loops until the transform asks for more input. All pictures from one input therefore end up in
// `pictures`.
Result<> H264Decoder::drain(std::vector<Nv12Picture>& pictures) {
  while (true) {
    auto output = transform_->process_output();
    if (!output) return std::unexpected(std::move(output.error()));
    if (std::holds_alternative<os::H264DecoderTransform::NeedMoreInput>(*output)) return {};
    if (std::holds_alternative<os::H264DecoderTransform::StreamChange>(*output)) {
      // Cleared before re-picking, so that if pick_output fails, the next output picture retries
      // it.
      output_known_ = false;
      if (auto picked = pick_output(); !picked) return picked;
      output_known_ = true;
      continue;
    }
    if (!output_known_) {
      // The picture's layout is unknown until the output type can be read again.
      if (auto picked = pick_output(); !picked) {
        // A byte buffer taken from the transform is handed back before returning, even though no
        // picture is built from it.
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*output)) transform_->recycle(std::move(*bytes));
        return picked;
      }
      output_known_ = true;
    }
    if (auto* planes = std::get_if<os::H264Planes>(&*output)) {
      // Plane outputs carry their own luma stride, which replaces stride_.
      auto luma_stride = static_cast<std::uint32_t>(std::min<std::size_t>(planes->luma_stride, UINT32_MAX));
      pictures.push_back(Nv12Picture{{}, width_, height_, luma_stride, coded_height_, chroma_, std::move(*planes)});
      continue;
    }
    pictures.push_back(Nv12Picture{std::move(std::get<std::vector<std::uint8_t>>(*output)), width_, height_, stride_,
                                   coded_height_, chroma_});
  }
}

// Returns true only when this unit produced a picture. Of several pictures, only the last is kept
// and the rest are recycled. Checking the layout here keeps the abort in to_rgba unreachable.
Result<bool> H264Decoder::decode(std::span<const std::uint8_t> access_unit, std::int64_t time_100ns) {
  auto fed = feed(time_100ns, access_unit, unshown_);
  if (!fed || unshown_.empty()) {
    recycle_unshown();
    if (!fed) return std::unexpected(std::move(fed.error()));
    return false;
  }
  if (auto checked = check_layout(unshown_.back()); !checked) {
    recycle_unshown();
    return std::unexpected(std::move(checked.error()));
  }
  if (kept_) recycle(std::move(*kept_));
  kept_ = std::move(unshown_.back());
  unshown_.pop_back();
  recycle_unshown();
  return true;
}

void H264Decoder::recycle_unshown() {
  for (auto& picture : unshown_) recycle(std::move(picture));
  unshown_.clear();
}

std::pair<std::uint32_t, std::uint32_t> H264Decoder::picture_size() const {
  if (!kept_) return {0, 0};
  return {kept_->width, kept_->height};
}

std::pair<std::uint32_t, std::uint32_t> H264Decoder::to_rgba(std::uint32_t shift, PixelBuffer& out) const {
  if (!kept_) {
    out.clear();
    return {0, 0};
  }
  std::uint32_t width = scaled_size(kept_->width, shift), height = scaled_size(kept_->height, shift);
  // nv12_to_rgba requires a buffer of exactly width × height × 4 bytes for the scaled size.
  out.resize(std::size_t{width} * height * 4);
  if (!nv12_to_rgba(*kept_, shift, out)) std::abort();  // the layout was checked when the picture came in
  return {width, height};
}

Result<std::unique_ptr<VideoDecoder>> new_video_decoder() {
  auto decoder = H264Decoder::create();
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return std::make_unique<H264Decoder>(std::move(*decoder));
}

}  // namespace orvelle::media
