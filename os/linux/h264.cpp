#include "orvelle/os/h264.h"
#include "orvelle/os/h264_bitstream.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <dlfcn.h>
}

namespace orvelle::os {

namespace {

// A larger picture is refused by the decoder before it allocates anything for it.
constexpr std::uint32_t ROW_ALIGN = 16;  // the decoder hands out whole macroblock rows

// libavcodec and libavutil are opened with the first decoder or encoder, not linked: with the
// codec libraries they bring along, loading them added about 20 ms to every start of the window.
#define ORVELLE_LIBAV_CALLS(X)                                                                               \
  X(avutil, av_strerror) X(avutil, av_log_set_level) X(avutil, av_opt_set) X(avutil, av_frame_alloc)          \
  X(avutil, av_frame_free) X(avutil, av_frame_unref) X(avutil, av_frame_move_ref)                              \
  X(avutil, av_frame_make_writable) X(avutil, av_frame_get_buffer)                                             \
  X(avcodec, avcodec_find_decoder) X(avcodec, avcodec_find_encoder_by_name) X(avcodec, avcodec_alloc_context3) \
  X(avcodec, avcodec_open2) X(avcodec, avcodec_free_context) X(avcodec, avcodec_send_packet)                   \
  X(avcodec, avcodec_receive_frame) X(avcodec, avcodec_send_frame) X(avcodec, avcodec_receive_packet)          \
  X(avcodec, av_packet_alloc) X(avcodec, av_packet_free) X(avcodec, av_packet_unref) X(avcodec, av_new_packet)

struct Libav {
#define ORVELLE_LIBAV_POINTER(library, name) decltype(&::name) name = nullptr;
  ORVELLE_LIBAV_CALLS(ORVELLE_LIBAV_POINTER)
#undef ORVELLE_LIBAV_POINTER
};

// The libraries of the major versions built against; null when either one is missing. Never
// unloaded.
const Libav* load_libav() {
  static const Libav* loaded = []() -> const Libav* {
    void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    void* avcodec = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (!avutil || !avcodec) return nullptr;
    auto* av = new Libav;
#define ORVELLE_LIBAV_LOAD(library, name)                                  \
  av->name = reinterpret_cast<decltype(av->name)>(dlsym(library, #name)); \
  if (!av->name) return nullptr;
    ORVELLE_LIBAV_CALLS(ORVELLE_LIBAV_LOAD)
#undef ORVELLE_LIBAV_LOAD
    return av;
  }();
  return loaded;
}

// Only called once a decoder or encoder was made, so after a successful load.
const Libav& av() { return *load_libav(); }

Result<> libav_loaded(const char* what) {
  if (load_libav()) return {};
  return std::unexpected(Error("libavcodec is not installed").context(what));
}

Error av_error(std::string_view what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av().av_strerror(code, text, sizeof text);
  return Error(fmt::format("{}: {}", what, text));
}

// The library's own diagnostics would flood stderr on every damaged picture; the caller
// reports the failures that matter.
void quiet_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { av().av_log_set_level(AV_LOG_FATAL); });
}

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { av().avcodec_free_context(&context); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av().av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av().av_frame_free(&frame); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

bool is_nv12_capable(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12;
}

std::uint32_t align_up(std::uint32_t value) { return (value + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN; }

class LibavDecoder final : public H264DecoderTransform {
 public:
  LibavDecoder(CodecContextPtr context, PacketPtr packet, FramePtr frame)
      : context_(std::move(context)), packet_(std::move(packet)), frame_(std::move(frame)) {}

  Result<bool> process_input(std::span<const std::uint8_t> unit, std::int64_t time) override {
    // An empty packet would put the library into end-of-stream mode for good.
    if (unit.empty()) return true;
    return send(unit, time);
  }

  Result<Output> process_output() override {
    if (!pending_) {
      int code = av().avcodec_receive_frame(context_.get(), frame_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return NeedMoreInput{};
      if (code < 0) return std::unexpected(av_error("receive frame", code));
      pending_ = true;
    }
    Format format{frame_->width, frame_->height, frame_->format};
    if (format != current_) {
      current_ = format;
      return StreamChange{};
    }
    pending_ = false;
    if (!is_nv12_capable(current_.pixel_format)) {
      av().av_frame_unref(frame_.get());
      return fail("decoder has no NV12 output");
    }
    // A reference of its own, so the decoder's frame can take the next picture; the library's
    // buffer pool gets the memory back when the reader lets go.
    FramePtr held(av().av_frame_alloc());
    if (!held) std::abort();
    av().av_frame_move_ref(held.get(), frame_.get());
    bool planar = current_.pixel_format != AV_PIX_FMT_NV12;
    H264Planes planes;
    planes.luma = held->data[0];
    planes.luma_stride = static_cast<std::size_t>(held->linesize[0]);
    planes.chroma = held->data[1];
    planes.chroma_stride = static_cast<std::size_t>(held->linesize[1]);
    if (planar) planes.v = held->data[2];
    // Rows bottom-up, or U and V planes of different strides (neither seen from this library).
    if (held->linesize[0] < 0 || held->linesize[1] < 0 || (planar && held->linesize[2] != held->linesize[1]))
      return Output(repack(held.get()));
    planes.hold = std::shared_ptr<const void>(held.release(), [](const void* frame) {
      AVFrame* owned = static_cast<AVFrame*>(const_cast<void*>(frame));
      av().av_frame_free(&owned);
    });
    return Output(std::move(planes));
  }

  Result<H264OutputType> output_type() override {
    H264OutputType type;
    if (current_.width <= 0 || current_.height <= 0) return type;
    if (!is_nv12_capable(current_.pixel_format)) return fail("decoder has no NV12 output");
    auto width = static_cast<std::uint32_t>(current_.width);
    auto height = static_cast<std::uint32_t>(current_.height);
    type.frame_width = align_up(width);
    type.frame_height = align_up(height);
    type.default_stride = static_cast<std::int32_t>(type.frame_width);
    type.planar_chroma = current_.pixel_format != AV_PIX_FMT_NV12;
    if (type.frame_width != width || type.frame_height != height) {
      type.aperture = {current_.width, current_.height};
    }
    return type;
  }

 private:
  struct Format {
    int width = 0;
    int height = 0;
    int pixel_format = AV_PIX_FMT_NONE;
    bool operator==(const Format&) const = default;
  };

  Result<bool> send(std::span<const std::uint8_t> bytes, std::int64_t time) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
      return fail("access unit too large");
    }
    int code = av().av_new_packet(packet_.get(), static_cast<int>(bytes.size()));
    if (code < 0) return std::unexpected(av_error("packet", code));
    std::memcpy(packet_->data, bytes.data(), bytes.size());
    packet_->pts = time;
    code = av().avcodec_send_packet(context_.get(), packet_.get());
    av().av_packet_unref(packet_.get());
    if (code == AVERROR(EAGAIN)) return false;
    if (code < 0) return std::unexpected(av_error("send packet", code));
    return true;
  }

  // The planes as the library decoded them, into a buffer handed back earlier where there
  // is one: a fresh one per picture cost a page fault per 4 KiB, 17,000 of them per 4096 x
  // 4096 picture. Only the visible samples are written; nothing reads the rest.
  std::vector<std::uint8_t> repack(const AVFrame* frame) {
    bool planar = current_.pixel_format != AV_PIX_FMT_NV12;
    auto width = static_cast<std::size_t>(current_.width);
    auto height = static_cast<std::size_t>(current_.height);
    std::size_t stride = align_up(static_cast<std::uint32_t>(width));
    std::size_t coded_height = align_up(static_cast<std::uint32_t>(height));
    std::size_t chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
    std::vector<std::uint8_t> out = take_spare();
    out.resize(stride * coded_height + stride * ((coded_height + 1) / 2));
    auto copy_rows = [](std::uint8_t* to, std::size_t to_stride, const std::uint8_t* from, int from_stride,
                        std::size_t bytes, std::size_t rows) {
      for (std::size_t r = 0; r < rows; ++r)
        std::memcpy(to + r * to_stride, from + r * static_cast<std::size_t>(from_stride), bytes);
    };
    copy_rows(out.data(), stride, frame->data[0], frame->linesize[0], width, height);
    std::uint8_t* chroma = out.data() + stride * coded_height;
    if (planar) {
      std::size_t chroma_stride = stride / 2, chroma_rows = (coded_height + 1) / 2;
      copy_rows(chroma, chroma_stride, frame->data[1], frame->linesize[1], chroma_width, chroma_height);
      copy_rows(chroma + chroma_stride * chroma_rows, chroma_stride, frame->data[2], frame->linesize[2],
                chroma_width, chroma_height);
    } else {
      copy_rows(chroma, stride, frame->data[1], frame->linesize[1], 2 * chroma_width, chroma_height);
    }
    return out;
  }

  void recycle(std::vector<std::uint8_t> bytes) override {
    if (spares_.size() < SPARES_KEPT) spares_.push_back(std::move(bytes));
  }

  std::vector<std::uint8_t> take_spare() {
    if (spares_.empty()) return {};
    std::vector<std::uint8_t> spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
  }

  static constexpr std::size_t SPARES_KEPT = 2;
  std::vector<std::vector<std::uint8_t>> spares_;
  CodecContextPtr context_;
  PacketPtr packet_;
  FramePtr frame_;
  Format current_;
  bool pending_ = false;  // frame_ holds a picture not handed out yet
};

class LibavEncoder final : public H264EncoderTransform {
 public:
  LibavEncoder(CodecContextPtr context, PacketPtr packet, FramePtr frame)
      : context_(std::move(context)), packet_(std::move(packet)), frame_(std::move(frame)) {}

  Result<> process_input(std::span<const std::uint8_t> nv12, std::int64_t time, std::int64_t duration) override {
    auto width = static_cast<std::size_t>(context_->width);
    auto height = static_cast<std::size_t>(context_->height);
    if (nv12.size() != width * height + width * (height / 2)) {
      return fail(fmt::format("encode: picture of {} bytes, expected {}", nv12.size(), width * height * 3 / 2));
    }
    int code = av().av_frame_make_writable(frame_.get());
    if (code < 0) return std::unexpected(av_error("encode", code));
    for (std::size_t r = 0; r < height; ++r) {
      std::memcpy(frame_->data[0] + r * static_cast<std::size_t>(frame_->linesize[0]), nv12.data() + r * width, width);
    }
    const std::uint8_t* chroma = nv12.data() + width * height;
    for (std::size_t k = 0; k < height / 2; ++k) {
      std::memcpy(frame_->data[1] + k * static_cast<std::size_t>(frame_->linesize[1]), chroma + k * width, width);
    }
    frame_->pts = time;
    (void)duration;  // the encoder's rate control works from the frame rate
    code = av().avcodec_send_frame(context_.get(), frame_.get());
    if (code < 0) return std::unexpected(av_error("encode", code));
    return {};
  }

  Result<std::optional<H264EncodedSample>> process_output() override {
    int code = av().avcodec_receive_packet(context_.get(), packet_.get());
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return std::nullopt;
    if (code < 0) return std::unexpected(av_error("encode", code));
    H264EncodedSample sample;
    sample.bytes.assign(packet_->data, packet_->data + packet_->size);
    if (packet_->pts != AV_NOPTS_VALUE) sample.time = packet_->pts;
    sample.key_frame = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    av().av_packet_unref(packet_.get());
    return sample;
  }

  std::vector<std::uint8_t> sequence_header() override {
    if (context_->extradata == nullptr || context_->extradata_size <= 0) return {};
    return {context_->extradata, context_->extradata + context_->extradata_size};
  }

 private:
  CodecContextPtr context_;
  PacketPtr packet_;
  FramePtr frame_;
};

}  // namespace

// libavcodec needs no start-up of its own.
Result<> start_media() { return {}; }

Result<std::unique_ptr<H264DecoderTransform>> H264DecoderTransform::create() {
  if (auto loaded = libav_loaded("H.264 decoder"); !loaded) return std::unexpected(loaded.error());
  quiet_library_log();
  const AVCodec* codec = av().avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return std::unexpected(Error("no H.264 decoder in libavcodec").context("H.264 decoder"));
  CodecContextPtr context(av().avcodec_alloc_context3(codec));
  PacketPtr packet(av().av_packet_alloc());
  FramePtr frame(av().av_frame_alloc());
  if (!context || !packet || !frame) std::abort();
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Whole access units come in, so each one ends its picture. Fed in pieces (the "chunks"
  // mode), a picture that a damaged slice left short never ended, and nothing came out for the
  // rest of the session, key frames included.
  // One thread: frame threading holds every picture back by one frame per thread, and with
  // slice threads the library turns its error concealment off, so a damaged picture would
  // show whatever its buffer held before. A phone's usual single slice gains nothing from them.
  context->thread_count = 1;
  context->max_pixels = static_cast<std::int64_t>(MAX_PICTURE_PIXELS);
  // Damage is concealed and the pictures after it keep coming, as any player shows them; a
  // unit with nothing decodable in it still fails ("no frame"). Pictures before a refresh
  // completes (an intra-refresh stream's recovery point, or a stream joined after its key
  // frame) are not given out: they would show gray where the refresh has not reached.
  context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
  int code = av().avcodec_open2(context.get(), codec, nullptr);
  if (code < 0) return std::unexpected(av_error("open", code).context("H.264 decoder"));
  return std::make_unique<LibavDecoder>(std::move(context), std::move(packet), std::move(frame));
}

Result<std::unique_ptr<H264EncoderTransform>> H264EncoderTransform::create(const H264EncoderSettings& settings) {
  if (auto loaded = libav_loaded("H.264 encoder"); !loaded) return std::unexpected(loaded.error());
  quiet_library_log();
  if (settings.width == 0 || settings.height == 0 || settings.width % 2 != 0 || settings.height % 2 != 0 ||
      settings.frame_rate == 0 || std::uint64_t{settings.width} * settings.height > MAX_PICTURE_PIXELS) {
    return fail(fmt::format("encode: unsupported picture {} x {} at {} fps", settings.width, settings.height,
                            settings.frame_rate));
  }
  const AVCodec* codec = av().avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return std::unexpected(Error("libavcodec has no libx264 encoder").context("H.264 encoder"));
  CodecContextPtr context(av().avcodec_alloc_context3(codec));
  PacketPtr packet(av().av_packet_alloc());
  FramePtr frame(av().av_frame_alloc());
  if (!context || !packet || !frame) std::abort();
  context->width = static_cast<int>(settings.width);
  context->height = static_cast<int>(settings.height);
  context->pix_fmt = AV_PIX_FMT_NV12;
  context->time_base = AVRational{1, 10'000'000};
  context->framerate = AVRational{static_cast<int>(settings.frame_rate), 1};
  context->sample_aspect_ratio = AVRational{1, 1};
  context->field_order = AV_FIELD_PROGRESSIVE;
  context->bit_rate = settings.bit_rate;
  context->gop_size = static_cast<int>(settings.key_frame_interval);
  context->max_b_frames = 0;
  context->profile = FF_PROFILE_H264_BASELINE;
  context->thread_count = 1;  // frame threads would hold pictures back
  // No global header: SPS and PPS stay in front of every IDR, where a recording can start.
  av().av_opt_set(context->priv_data, "preset", "veryfast", 0);
  av().av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av().av_opt_set(context->priv_data, "profile", "baseline", 0);
  int code = av().avcodec_open2(context.get(), codec, nullptr);
  if (code < 0) return std::unexpected(av_error("open", code).context("H.264 encoder"));
  frame->format = AV_PIX_FMT_NV12;
  frame->width = context->width;
  frame->height = context->height;
  code = av().av_frame_get_buffer(frame.get(), 0);
  if (code < 0) return std::unexpected(av_error("frame", code).context("H.264 encoder"));
  return std::make_unique<LibavEncoder>(std::move(context), std::move(packet), std::move(frame));
}

}  // namespace orvelle::os
