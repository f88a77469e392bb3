#pragma once
// Whole H.264 access units in, NV12 pictures out: the session's decoder seam and the system's
// decoder behind it. One decoder belongs to one connection thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/h264.h"
#include "orvelle/os/h264_bitstream.h"
#include "orvelle/pixel_pool.h"

namespace orvelle::media {

// NV12: `coded_height` luma rows of `stride` bytes (the first `width` visible), then the
// chroma rows, also `stride` bytes apart, each holding U, V pairs for two luma rows.
// Planar chroma (the 4:2:0 that software decoders give) holds the same samples as
// ⌈coded_height / 2⌉ rows of U, then as many rows of V, each `stride` / 2 bytes apart.
// Or, with `data` empty, the same samples where the decoder left them (`planes`, held until
// the picture is recycled), `stride` then being the luma rows'.
struct Nv12Picture {
  enum class Chroma { Interleaved, Planar };
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t coded_height = 0;
  Chroma chroma = Chroma::Interleaved;
  os::H264Planes planes = {};

  // Luma row r, and chroma row k (U, V pairs, or the U plane's row when planar; `v_row` the V
  // plane's), in either storage.
  const std::uint8_t* luma_row(std::size_t r) const {
    return planes.luma ? planes.luma + r * planes.luma_stride : data.data() + r * stride;
  }
  const std::uint8_t* chroma_row(std::size_t k) const {
    if (planes.luma) return planes.chroma + k * planes.chroma_stride;
    const std::uint8_t* start = data.data() + std::size_t{stride} * coded_height;
    return chroma == Chroma::Interleaved ? start + k * stride : start + k * (stride / 2);
  }
  const std::uint8_t* v_row(std::size_t k) const {
    if (planes.luma) return planes.v + k * planes.chroma_stride;
    return chroma_row(k) + (std::size_t{coded_height} + 1) / 2 * (stride / 2);
  }
  std::size_t chroma_stride() const {
    if (planes.luma) return planes.chroma_stride;
    return chroma == Chroma::Interleaved ? stride : stride / 2;
  }
};

// What a session decodes through.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  // Feeds one whole access unit (time in 100-nanosecond units) and drains every picture it
  // yields. True when at least one came out; the newest is kept for the calls below. A
  // failure is a unit that could not be decoded at all; the decoder goes on with the next.
  virtual Result<bool> decode(std::span<const std::uint8_t> access_unit, std::int64_t time_100ns) = 0;
  // The decoded size of the kept picture.
  virtual std::pair<std::uint32_t, std::uint32_t> picture_size() const = 0;
  // The kept picture as RGBA, each side scaled down by 2^shift (at least 1 pixel), into `out`:
  // resized to it, every byte written, so a reused buffer costs no allocation. Returns the size.
  virtual std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t shift, PixelBuffer& out) const = 0;
};

// The system's decoder (os/h264.h) with the logic that is the same on every system.
class H264Decoder final : public VideoDecoder {
 public:
  static Result<H264Decoder> create();
  // Over a given transform (another backend, or a scripted one in tests).
  static Result<H264Decoder> create(std::unique_ptr<os::H264DecoderTransform> transform);

  // Decodes one access unit (time in 100-ns units) and appends every picture the decoder has
  // ready, oldest first. A unit without a slice gives no picture and is no failure, nor are
  // slices before the stream's first SPS and PPS (nothing can decode them yet). A slice
  // header that no stream could hold fails without reaching the system decoder.
  Result<> feed(std::int64_t time, std::span<const std::uint8_t> unit, std::vector<Nv12Picture>& pictures);
  // Appends every picture the decoder has ready; pictures appended before an error stay.
  Result<> drain(std::vector<Nv12Picture>& pictures);
  // Reads the output type again; called at creation and on every stream change.
  Result<> pick_output();
  // Hands a picture's bytes back once they were read, so the next picture can be written
  // into them instead of fresh memory.
  // A picture in the decoder's own memory hands it back by letting go of it.
  void recycle(Nv12Picture&& picture) {
    picture.planes = {};
    if (!picture.data.empty()) transform_->recycle(std::move(picture.data));
  }

  // A decoded picture whose layout is unusable (empty, larger than MAX_PICTURE_PIXELS, planes
  // outside its data) is a failure, so that to_rgba always has a sound picture to convert.
  Result<bool> decode(std::span<const std::uint8_t> access_unit, std::int64_t time_100ns) override;
  std::pair<std::uint32_t, std::uint32_t> picture_size() const override;
  std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t shift, PixelBuffer& out) const override;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t stride() const { return stride_; }
  std::uint32_t coded_height() const { return coded_height_; }

 private:
  explicit H264Decoder(std::unique_ptr<os::H264DecoderTransform> transform) : transform_(std::move(transform)) {}

  Result<> give(std::span<const std::uint8_t> bytes, std::int64_t time, std::vector<Nv12Picture>& pictures);
  // Pictures that were decoded but will never be shown: their memory serves the next ones.
  void recycle_unshown();

  std::unique_ptr<os::H264DecoderTransform> transform_;
  std::optional<os::SequenceParameters> sps_;  // the newest SPS given
  bool pps_seen_ = false;
  bool output_known_ = true;  // false after the output type could not be read
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t stride_ = 0;
  std::uint32_t coded_height_ = 0;
  Nv12Picture::Chroma chroma_ = Nv12Picture::Chroma::Interleaved;
  std::vector<Nv12Picture> unshown_;
  std::optional<Nv12Picture> kept_;
};

// The system's decoder for a session.
Result<std::unique_ptr<VideoDecoder>> new_video_decoder();

}  // namespace orvelle::media
