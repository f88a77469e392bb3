#pragma once
// H.264 access units in, NV12 pictures out. One decoder belongs to one connection thread.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/h264.h"
#include "orvelle/os/h264_bitstream.h"

namespace orvelle {

// NV12: `coded_height` luma rows of `stride` bytes (the first `width` visible), then the
// chroma rows, also `stride` bytes apart, each holding U, V pairs for two luma rows.
struct Nv12Picture {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t coded_height = 0;
};

class H264Decoder {
 public:
  static Result<H264Decoder> create();
  // Over a given transform (another backend, or a scripted one in tests).
  static Result<H264Decoder> create(std::unique_ptr<os::H264DecoderTransform> transform);

  // Decodes one access unit (time in 100-ns units) and appends every picture the decoder has
  // ready, oldest first. After an error the decoder must be replaced.
  Result<> feed(std::int64_t time, std::span<const std::uint8_t> unit, std::vector<Nv12Picture>& pictures);
  // Appends every picture the decoder has ready; pictures appended before an error stay.
  Result<> drain(std::vector<Nv12Picture>& pictures);
  // Reads the output type again; called at creation and on every stream change.
  Result<> pick_output();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t stride() const { return stride_; }
  std::uint32_t coded_height() const { return coded_height_; }

 private:
  explicit H264Decoder(std::unique_ptr<os::H264DecoderTransform> transform) : transform_(std::move(transform)) {}

  std::unique_ptr<os::H264DecoderTransform> transform_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t stride_ = 0;
  std::uint32_t coded_height_ = 0;
};

}  // namespace orvelle
