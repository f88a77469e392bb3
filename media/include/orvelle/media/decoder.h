#pragma once
// H.264 access units in, NV12 pictures out. One decoder belongs to one connection thread.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/h264.h"
#include "orvelle/os/h264_bitstream.h"

namespace orvelle::media {

// NV12: `coded_height` luma rows of `stride` bytes (the first `width` visible), then the
// chroma rows, also `stride` bytes apart, each holding U, V pairs for two luma rows.
// Planar chroma (the 4:2:0 that software decoders give) holds the same samples as
// ⌈coded_height / 2⌉ rows of U, then as many rows of V, each `stride` / 2 bytes apart.
struct Nv12Picture {
  enum class Chroma { Interleaved, Planar };
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t coded_height = 0;
  Chroma chroma = Chroma::Interleaved;
};

class H264Decoder {
 public:
  static Result<H264Decoder> create();
  // Over a given transform (another backend, or a scripted one in tests).
  static Result<H264Decoder> create(std::unique_ptr<os::H264DecoderTransform> transform);

  // Decodes one message's NAL units (time in 100-ns units) and appends every picture the
  // decoder has ready, oldest first. A message without a slice (parameter sets, SEI or a
  // delimiter alone) gives no picture and is no failure; its SPS and PPS are kept and go in
  // front of the next key frame that does not carry its own. After an error the decoder
  // must be replaced.
  Result<> feed(std::int64_t time, std::span<const std::uint8_t> unit, std::vector<Nv12Picture>& pictures);
  // The SPS and PPS kept so far (Annex B, empty when none came), for the decoder that
  // replaces this one after a failure: the phone does not send them again before the next
  // key frame.
  std::vector<std::uint8_t> parameter_sets() const;
  // Keeps the SPS and PPS among `annex_b` as if they had come in a message of their own.
  void adopt_parameter_sets(std::span<const std::uint8_t> annex_b);
  // Appends every picture the decoder has ready; pictures appended before an error stay.
  Result<> drain(std::vector<Nv12Picture>& pictures);
  // Reads the output type again; called at creation and on every stream change.
  Result<> pick_output();
  // Hands a picture's bytes back once they were read, so the next picture can be written
  // into them instead of fresh memory.
  void recycle(Nv12Picture&& picture) { transform_->recycle(std::move(picture.data)); }

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t stride() const { return stride_; }
  std::uint32_t coded_height() const { return coded_height_; }

 private:
  explicit H264Decoder(std::unique_ptr<os::H264DecoderTransform> transform) : transform_(std::move(transform)) {}

  Result<> give(std::span<const std::uint8_t> bytes, std::int64_t time, std::vector<Nv12Picture>& pictures);
  // Keeps `nal` when it is an SPS or a PPS; returns its NAL type when it was kept, else 0.
  std::uint8_t keep(os::ByteView nal);

  std::unique_ptr<os::H264DecoderTransform> transform_;
  // The newest SPS and PPS seen, NAL header byte included, and whether the transform still
  // lacks them (they came in a message of their own).
  std::vector<std::uint8_t> kept_sps_;
  std::vector<std::uint8_t> kept_pps_;
  bool kept_sets_pending_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t stride_ = 0;
  std::uint32_t coded_height_ = 0;
  Nv12Picture::Chroma chroma_ = Nv12Picture::Chroma::Interleaved;
};

}  // namespace orvelle::media
