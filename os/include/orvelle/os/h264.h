#pragma once
// The system's H.264 decoder and encoder, seen as transforms: bytes go in, samples come out.
// Each object is used by one thread at a time; nothing is shared between objects.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::os {

// Prepares the calling thread for the transforms below: call it on each thread that creates
// one, before create(). Nothing is shut down again; calling it more than once is harmless.
// Fails with "MFStartup" when the system's media framework cannot start.
Result<> start_media();

// The decoder's current output type. Pictures are NV12: `frame_height` rows of luma, then
// the interleaved U, V rows, each row `default_stride` bytes apart.
struct H264OutputType {
  std::uint32_t frame_width = 0;  // 0 x 0 until the decoder has seen a picture
  std::uint32_t frame_height = 0;
  std::optional<std::int32_t> default_stride;  // signed, as the system reports it
  // The visible part (from the top-left corner) when it is smaller than the frame.
  std::optional<std::pair<std::int32_t, std::int32_t>> aperture;
  // The chroma as ⌈frame_height / 2⌉ rows of U, then as many of V, each half a stride long,
  // instead of U, V pairs: the same samples, without repacking the decoder's own layout.
  bool planar_chroma = false;
};

// A picture in the decoder's own memory, in the current output type's chroma layout, read
// where it lies instead of copied out. The decoder writes no other picture into it while `hold`
// lives; letting go of it hands the memory back.
struct H264Planes {
  std::shared_ptr<const void> hold;
  const std::uint8_t* luma = nullptr;
  const std::uint8_t* chroma = nullptr;  // U, V pairs, or the U plane when planar
  const std::uint8_t* v = nullptr;       // the V plane when planar
  std::size_t luma_stride = 0;
  std::size_t chroma_stride = 0;  // of a pairs row, or of each plane's rows
};

class H264DecoderTransform {
 public:
  struct NeedMoreInput {};
  struct StreamChange {};  // read output_type() again before the next picture
  // Bytes laid out as H264OutputType says, or the decoder's own planes.
  using Output = std::variant<NeedMoreInput, StreamChange, std::vector<std::uint8_t>, H264Planes>;

  // A decoder set up for low latency. The output type may be 0 x 0 until the first picture.
  static Result<std::unique_ptr<H264DecoderTransform>> create();
  virtual ~H264DecoderTransform() = default;

  // One access unit (Annex B), time in 100-ns units. False: not accepting now; pull the
  // waiting pictures and offer the same unit again. An empty unit is accepted and ignored.
  virtual Result<bool> process_input(std::span<const std::uint8_t> unit, std::int64_t time) = 0;
  // One picture in the current output type, or why there is none.
  virtual Result<Output> process_output() = 0;
  // Fails with "decoder has no NV12 output" when the stream cannot be given as NV12.
  virtual Result<H264OutputType> output_type() = 0;
  // A picture's bytes, handed back once read: a later picture may be written into them
  // instead of into fresh memory. A transform may simply drop them.
  virtual void recycle(std::vector<std::uint8_t> bytes) { (void)bytes; }
};

struct H264EncoderSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frame_rate = 30;       // frames per second
  std::uint32_t bit_rate = 4'000'000;  // average, bits per second
  std::uint32_t key_frame_interval = 30;  // frames from one IDR to the next
};

struct H264EncodedSample {
  std::vector<std::uint8_t> bytes;  // Annex B; every IDR carries SPS and PPS
  std::optional<std::int64_t> time;  // 100-ns units, as given with the input
  bool key_frame = false;
};

// Baseline profile, no B-frames, no look-ahead: each picture given comes out at once.
class H264EncoderTransform {
 public:
  static Result<std::unique_ptr<H264EncoderTransform>> create(const H264EncoderSettings& settings);
  virtual ~H264EncoderTransform() = default;

  // One NV12 picture of the configured size, rows without padding.
  virtual Result<> process_input(std::span<const std::uint8_t> nv12, std::int64_t time, std::int64_t duration) = 0;
  // The next encoded sample, or nullopt when the encoder needs more input.
  virtual Result<std::optional<H264EncodedSample>> process_output() = 0;
  // SPS and PPS given apart from the stream; empty when the encoder keeps them in-band only.
  virtual std::vector<std::uint8_t> sequence_header() = 0;
};

}  // namespace orvelle::os
