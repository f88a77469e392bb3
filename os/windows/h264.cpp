// The H.264 decoder and encoder transforms that Windows ships with Media Foundation.
#include "orvelle/os/h264.h"
#include "orvelle/os/h264_bitstream.h"

#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <string>
#include <utility>

#include "com.h"
#include "system_library.h"
#include "text.h"

namespace orvelle::os {

namespace {

// The headers declare these classes and the property only behind extra libraries or
// compiler-specific uuid forms; their values are fixed.
constexpr GUID DECODER_CLASS = {0x62ce7e72, 0x4c71, 0x4d20, {0xb1, 0x5d, 0x45, 0x28, 0x31, 0xa8, 0x7d, 0x9d}};
constexpr GUID ENCODER_CLASS = {0x6ca50344, 0x051a, 0x4ded, {0x97, 0x79, 0xa4, 0x33, 0x05, 0x16, 0x5e, 0x35}};
constexpr GUID LOW_LATENCY_MODE = {0x9c27891a, 0xed7a, 0x40e1, {0x88, 0xe8, 0xb2, 0x27, 0x27, 0xa0, 0x24, 0xee}};

// The encoder's output type asks for this profile through MF_MT_MPEG2_PROFILE.
constexpr UINT32 PROFILE_BASELINE = 66;
// Used only when the transform does not make its own output samples. The buffer is then the larger
// of this and the cbSize the transform reports.
constexpr DWORD OUTPUT_BUFFER_MIN = 1'048'576;  // bytes, when the program supplies the output sample
// create reads at most this many bytes of the encoder's sequence header. If the read fails, the
// header is left empty.
constexpr UINT32 SEQUENCE_HEADER_MAX = 256;     // bytes

using win::ComPtr;

// Media Foundation's platform functions, from MFPlat.DLL when it is there (system_library.h).
// Without it no transform can be made: a stream then ends as when the decoder cannot be made.
struct MediaFoundation {
  // Each pointer is typed from the real declaration, so a mismatched signature will not compile. A
  // pointer stays null when the library or the function is missing.
  decltype(&::MFStartup) startup = nullptr;
  decltype(&::MFCreateMemoryBuffer) create_memory_buffer = nullptr;
  decltype(&::MFCreateSample) create_sample = nullptr;
  decltype(&::MFCreateMediaType) create_media_type = nullptr;
  std::string missing;  // why it cannot be used; empty when it can

  // The library handle is a function-local static, so mfplat.dll is loaded at most once. The ||
  // chain stops at the first function it cannot find.
  MediaFoundation() {
    static const win::SystemLibrary library(L"mfplat.dll");
    if (!library.loaded()) {
      missing = "Media Foundation is not installed (" + library.why_missing() + ")";
    } else if (!library.find(startup, "MFStartup") ||
               !library.find(create_memory_buffer, "MFCreateMemoryBuffer") ||
               !library.find(create_sample, "MFCreateSample") ||
               !library.find(create_media_type, "MFCreateMediaType")) {
      missing = "Media Foundation lacks its platform functions (mfplat.dll)";
    }
  }
};

// Built on first use, with thread-safe static initialisation. Every caller shares the same lookup
// result.
const MediaFoundation& mf() {
  static const MediaFoundation functions;
  return functions;
}

// Every transform starts here: without the platform no sample or media type can be made.
Result<> media_foundation_present() {
  // Callers check this before calling through mf(), because the function pointers stay null
  // whenever missing is set.
  if (!mf().missing.empty()) return fail(mf().missing);
  return {};
}

// describe reads MF_MT_MINIMUM_DISPLAY_APERTURE straight into an MFVideoArea. It accepts the value
// only when exactly this many bytes were written.
static_assert(sizeof(MFVideoArea) == 16, "the aperture is read as a 16-byte blob");

// The system's text for the code and the code itself, or the code alone.
Error hresult_error(HRESULT result) {
  // The code is printed zero-padded to eight hex digits: 0x1F becomes "0x0000001F", after the
  // system text when there is one.
  const auto code = static_cast<std::uint32_t>(result);
  std::string text = win::system_text(code);
  if (text.empty()) return Error(fmt::format("0x{:08X}", code));
  return Error(fmt::format("{} (0x{:08X})", text, code));
}

std::unexpected<Error> failed(HRESULT result) { return std::unexpected(hresult_error(result)); }

// COM must already be initialised on the calling thread, which start_media does. A success that
// hands back a null pointer is reported as E_POINTER, so callers can always dereference the
// result. label is added as context to any failure.
Result<ComPtr<IMFTransform>> create_transform(const GUID& class_id, const char* label) {
  ComPtr<IMFTransform> transform;
  HRESULT result = CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IMFTransform,
                                    reinterpret_cast<void**>(transform.put()));
  if (FAILED(result)) return std::unexpected(hresult_error(result).context(label));
  if (!transform) return std::unexpected(hresult_error(E_POINTER).context(label));
  return transform;
}

// Copies bytes into a new Media Foundation memory buffer and wraps it in a sample with the given
// time and duration. The size check keeps the DWORD cast from wrapping: a 5 GiB span would
// otherwise become a small count.
Result<ComPtr<IMFSample>> make_sample(std::span<const std::uint8_t> bytes, std::int64_t time, std::int64_t duration) {
  if (bytes.size() > UINT32_MAX) return fail(fmt::format("sample of {} bytes is too large", bytes.size()));
  const auto count = static_cast<DWORD>(bytes.size());
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT result = mf().create_memory_buffer(count, buffer.put());
  if (FAILED(result)) return failed(result);
  if (!buffer) return failed(E_POINTER);
  BYTE* data = nullptr;
  result = buffer->Lock(&data, nullptr, nullptr);
  if (FAILED(result)) return failed(result);
  // The copy is skipped for an empty span, whose data pointer may be null. The current length is
  // set so the transform sees count bytes rather than zero.
  if (count > 0) std::memcpy(data, bytes.data(), count);
  result = buffer->Unlock();
  if (FAILED(result)) return failed(result);
  result = buffer->SetCurrentLength(count);
  if (FAILED(result)) return failed(result);

  ComPtr<IMFSample> sample;
  result = mf().create_sample(sample.put());
  if (FAILED(result)) return failed(result);
  if (!sample) return failed(E_POINTER);
  if (result = sample->AddBuffer(buffer.get()); FAILED(result)) return failed(result);
  if (result = sample->SetSampleTime(time); FAILED(result)) return failed(result);
  if (result = sample->SetSampleDuration(duration); FAILED(result)) return failed(result);
  return sample;
}

// The outcome of one ProcessOutput call. Only the Sample kind carries a sample. A default-built
// Pulled means more input is needed.
struct Pulled {
  enum class Kind { Sample, NeedMoreInput, StreamChange } kind = Kind::NeedMoreInput;
  ComPtr<IMFSample> sample;
};

// Pulls at most one output sample from stream 0.
Result<Pulled> pull_output(IMFTransform& transform) {
  MFT_OUTPUT_STREAM_INFO info{};
  HRESULT result = transform.GetOutputStreamInfo(0, &info);
  if (FAILED(result)) return failed(result);

  ComPtr<IMFSample> supplied;
  // A transform that neither provides nor can provide samples writes into one the caller supplies.
  // A cbSize of 4,000,000 is used as is, while a cbSize of 0 becomes 1,048,576.
  if ((info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) == 0) {
    result = mf().create_sample(supplied.put());
    if (FAILED(result)) return failed(result);
    if (!supplied) return failed(E_POINTER);
    ComPtr<IMFMediaBuffer> buffer;
    result = mf().create_memory_buffer(std::max(info.cbSize, OUTPUT_BUFFER_MIN), buffer.put());
    if (FAILED(result)) return failed(result);
    if (!buffer) return failed(E_POINTER);
    if (result = supplied->AddBuffer(buffer.get()); FAILED(result)) return failed(result);
  }

  MFT_OUTPUT_DATA_BUFFER output{};
  output.dwStreamID = 0;
  output.pSample = supplied.get();
  DWORD status = 0;
  result = transform.ProcessOutput(0, 1, &output, &status);
  // Any event collection the transform attaches is released here because nothing reads it.
  if (output.pEvents != nullptr) output.pEvents->Release();
  // A sample the transform made itself comes with a reference of ours.
  ComPtr<IMFSample> given(output.pSample != supplied.get() ? output.pSample : nullptr);

  // Needing input and a stream change are normal outcomes, not errors. Any supplied or given
  // sample is dropped with them.
  if (result == MF_E_TRANSFORM_NEED_MORE_INPUT) return Pulled{};
  if (result == MF_E_TRANSFORM_STREAM_CHANGE) return Pulled{Pulled::Kind::StreamChange, {}};
  if (FAILED(result)) return failed(result);
  // The transform's own sample is preferred; otherwise the supplied sample it wrote into is used.
  // A null sample either way is treated as needing more input.
  Pulled pulled{Pulled::Kind::Sample, given ? std::move(given) : std::move(supplied)};
  if (!pulled.sample) pulled.kind = Pulled::Kind::NeedMoreInput;
  return pulled;
}

// Into `bytes`, whose memory is reused when it is large enough.
Result<std::vector<std::uint8_t>> sample_bytes(IMFSample& sample, std::vector<std::uint8_t> bytes = {}) {
  // ConvertToContiguousBuffer joins a sample made of several buffers into one, so a single Lock
  // sees every byte. assign reuses the vector's capacity when the length fits.
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT result = sample.ConvertToContiguousBuffer(buffer.put());
  if (FAILED(result)) return failed(result);
  if (!buffer) return failed(E_POINTER);
  BYTE* data = nullptr;
  DWORD length = 0;
  result = buffer->Lock(&data, nullptr, &length);
  if (FAILED(result)) return failed(result);
  bytes.assign(data, data + length);
  result = buffer->Unlock();
  if (FAILED(result)) return failed(result);
  return bytes;
}

// Media types are attribute stores; the setters below fail only when memory runs out.
Result<ComPtr<IMFMediaType>> video_type(const GUID& subtype) {
  // The type carries only the Video major type and the given subtype; callers add the remaining
  // attributes.
  ComPtr<IMFMediaType> type;
  HRESULT result = mf().create_media_type(type.put());
  if (FAILED(result)) return failed(result);
  if (!type) return failed(E_POINTER);
  if (result = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video); FAILED(result)) return failed(result);
  if (result = type->SetGUID(MF_MT_SUBTYPE, subtype); FAILED(result)) return failed(result);
  return type;
}

// Packs two 32-bit values the way Media Foundation stores sizes and ratios, high value first:
// packed(640, 480) is 0x00000280000001E0.
std::uint64_t packed(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }

class MediaFoundationDecoder final : public H264DecoderTransform {
 public:
  // create sets the transform's input type before wrapping it here.
  explicit MediaFoundationDecoder(ComPtr<IMFTransform> transform) : transform_(std::move(transform)) {}

  IMFTransform* transform() const { return transform_.get(); }

  // An empty unit is accepted without reaching the transform. false means the transform did not
  // take the unit: output has to be drained with process_output before it will accept input again.
  Result<bool> process_input(std::span<const std::uint8_t> unit, std::int64_t time) override {
    if (unit.empty()) return true;
    // Decoder input carries a time only, so the duration is 0.
    auto sample = make_sample(unit, time, 0);
    if (!sample) return std::unexpected(std::move(sample.error()));
    HRESULT result = transform_->ProcessInput(0, sample->get(), 0);
    if (result == MF_E_NOTACCEPTING) return false;
    if (FAILED(result)) return failed(result);
    return true;
  }

  Result<Output> process_output() override {
    auto pulled = pull_output(*transform_.get());
    if (!pulled) return std::unexpected(std::move(pulled.error()));
    switch (pulled->kind) {
      case Pulled::Kind::NeedMoreInput:
        return Output(NeedMoreInput{});
      case Pulled::Kind::StreamChange:
        // Clearing current_ makes the next output_type call choose an output type again for the
        // new stream.
        current_.reset();
        return Output(StreamChange{});
      case Pulled::Kind::Sample:
        break;
    }
    // Takes a buffer handed back through recycle, so a run of same-size pictures mostly avoids new
    // allocations.
    std::vector<std::uint8_t> spare;
    if (!spares_.empty()) {
      spare = std::move(spares_.back());
      spares_.pop_back();
    }
    auto bytes = sample_bytes(*pulled->sample.get(), std::move(spare));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return Output(std::move(*bytes));
  }

  void recycle(std::vector<std::uint8_t> bytes) override {
    // At most SPARES_KEPT buffers are held; any further buffer is freed.
    if (spares_.size() < SPARES_KEPT) spares_.push_back(std::move(bytes));
  }

  // The chosen type is cached until a stream change clears it.
  Result<H264OutputType> output_type() override {
    if (!current_) {
      auto picked = pick_output();
      if (!picked) return picked;
      current_ = *picked;
    }
    return *current_;
  }

  // The first NV12 type the decoder offers becomes its output type.
  Result<H264OutputType> pick_output() {
    // Walks the offered types by index until GetOutputAvailableType fails or yields null, which
    // ends the list. Only an NV12 type is set; any other subtype is skipped.
    for (DWORD index = 0;; ++index) {
      ComPtr<IMFMediaType> type;
      HRESULT result = transform_->GetOutputAvailableType(0, index, type.put());
      if (FAILED(result) || !type) return fail("decoder has no NV12 output");
      GUID subtype{};
      if (result = type->GetGUID(MF_MT_SUBTYPE, &subtype); FAILED(result)) return failed(result);
      if (subtype != MFVideoFormat_NV12) continue;
      if (result = transform_->SetOutputType(0, type.get(), 0); FAILED(result)) return failed(result);
      return describe(*type.get());
    }
  }

 private:
  // Any attribute missing from the type leaves H264OutputType's default in place. The frame size
  // holds width in the high 32 bits and height in the low: 0x0000078000000438 gives 1920 x 1080.
  // The stride is stored as a UINT32 and cast back to signed, so a negative stride stays negative.
  static H264OutputType describe(IMFMediaType& type) {
    H264OutputType out;
    UINT64 size = 0;
    if (SUCCEEDED(type.GetUINT64(MF_MT_FRAME_SIZE, &size))) {
      out.frame_width = static_cast<std::uint32_t>(size >> 32);
      out.frame_height = static_cast<std::uint32_t>(size);
    }
    UINT32 stride = 0;
    if (SUCCEEDED(type.GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) out.default_stride = static_cast<std::int32_t>(stride);
    MFVideoArea area{};
    UINT32 written = 0;
    if (SUCCEEDED(type.GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&area), sizeof area,
                               &written)) &&
        written == sizeof area) {
      // Only the aperture's size is kept, not its offset.
      out.aperture = std::pair{static_cast<std::int32_t>(area.Area.cx), static_cast<std::int32_t>(area.Area.cy)};
    }
    return out;
  }

  ComPtr<IMFTransform> transform_;
  std::optional<H264OutputType> current_;  // empty after a stream change: chosen again when asked
  static constexpr std::size_t SPARES_KEPT = 2;
  std::vector<std::vector<std::uint8_t>> spares_;  // pictures' memory handed back for the next ones
};

class MediaFoundationEncoder final : public H264EncoderTransform {
 public:
  // picture_bytes is the NV12 size of one input picture. header is the sequence header read at
  // creation and may be empty.
  MediaFoundationEncoder(ComPtr<IMFTransform> transform, std::size_t picture_bytes, std::vector<std::uint8_t> header)
      : transform_(std::move(transform)), picture_bytes_(picture_bytes), header_(std::move(header)) {}

  Result<> process_input(std::span<const std::uint8_t> nv12, std::int64_t time, std::int64_t duration) override {
    // Every input must be exactly one whole NV12 picture of the size fixed at creation.
    if (nv12.size() != picture_bytes_) {
      return fail(fmt::format("encode: picture of {} bytes, expected {}", nv12.size(), picture_bytes_));
    }
    auto sample = make_sample(nv12, time, duration);
    if (!sample) return std::unexpected(std::move(sample.error()));
    HRESULT result = transform_->ProcessInput(0, sample->get(), 0);
    if (FAILED(result)) return failed(result);
    return {};
  }

  Result<std::optional<H264EncodedSample>> process_output() override {
    auto pulled = pull_output(*transform_.get());
    if (!pulled) return std::unexpected(std::move(pulled.error()));
    // The output type is fixed: a change of it is a failure like any other.
    if (pulled->kind == Pulled::Kind::StreamChange) return failed(MF_E_TRANSFORM_STREAM_CHANGE);
    // nullopt means nothing is ready until more pictures go in.
    if (pulled->kind == Pulled::Kind::NeedMoreInput) return std::nullopt;
    IMFSample& sample = *pulled->sample.get();
    auto bytes = sample_bytes(sample);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    H264EncodedSample out;
    out.bytes = std::move(*bytes);
    UINT32 clean_point = 0;
    // A sample counts as a key frame only when it carries a non-zero CleanPoint attribute. A
    // missing attribute means it is not a key frame.
    out.key_frame = SUCCEEDED(sample.GetUINT32(MFSampleExtension_CleanPoint, &clean_point)) && clean_point != 0;
    LONGLONG time = 0;
    // The time keeps H264EncodedSample's default when the sample has none.
    if (SUCCEEDED(sample.GetSampleTime(&time))) out.time = time;
    return out;
  }

  // Returns a copy, so a caller may keep or change it without touching the encoder's own copy.
  std::vector<std::uint8_t> sequence_header() override { return header_; }

 private:
  ComPtr<IMFTransform> transform_;
  std::size_t picture_bytes_;
  std::vector<std::uint8_t> header_;
};

}  // namespace

// Prepares the calling thread for the transforms: COM in the multithreaded apartment first, then
// MFStartup. It fails early when mfplat.dll or its functions are missing.
Result<> start_media() {
  if (auto present = media_foundation_present(); !present) return present;
  // Fails only when the thread is already in another apartment, where the transforms still work.
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT result = mf().startup(0x00020070, 0);
  if (FAILED(result)) return std::unexpected(hresult_error(result).context("MFStartup"));
  return {};
}

// The steps run in order: platform check, creation, low-latency request, H.264 input type, then
// choosing the output type.
Result<std::unique_ptr<H264DecoderTransform>> H264DecoderTransform::create() {
  if (auto present = media_foundation_present(); !present) return std::unexpected(std::move(present.error()));
  auto transform = create_transform(DECODER_CLASS, "H.264 decoder");
  if (!transform) return std::unexpected(std::move(transform.error()));

  // Without it the decoder holds pictures back for reordering; a decoder without it still works.
  ComPtr<IMFAttributes> attributes;
  if (SUCCEEDED((*transform)->GetAttributes(attributes.put())) && attributes) {
    (void)attributes->SetUINT32(LOW_LATENCY_MODE, 1);
  }

  auto input = video_type(MFVideoFormat_H264);
  if (!input) return std::unexpected(std::move(input.error()));
  if (HRESULT result = (*transform)->SetInputType(0, input->get(), 0); FAILED(result)) {
    return std::unexpected(hresult_error(result).context("decoder input type"));
  }

  auto decoder = std::make_unique<MediaFoundationDecoder>(std::move(*transform));
  // Choosing the output needs the input type already set, so it comes here. A decoder that offers
  // no NV12 output then fails at creation rather than at the first picture.
  if (auto picked = decoder->output_type(); !picked) return std::unexpected(std::move(picked.error()));
  (void)decoder->transform()->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  return decoder;
}

Result<std::unique_ptr<H264EncoderTransform>> H264EncoderTransform::create(const H264EncoderSettings& settings) {
  // NV12 subsamples chroma by 2 in both directions, so both sides must be even. The area is
  // computed in 64 bits, so 65536 x 65536 cannot overflow before it is compared with
  // MAX_PICTURE_PIXELS.
  if (settings.width == 0 || settings.height == 0 || settings.width % 2 != 0 || settings.height % 2 != 0 ||
      settings.frame_rate == 0 || std::uint64_t{settings.width} * settings.height > MAX_PICTURE_PIXELS) {
    return fail(fmt::format("encode: unsupported picture {} x {} at {} fps", settings.width, settings.height,
                            settings.frame_rate));
  }
  if (auto present = media_foundation_present(); !present) return std::unexpected(std::move(present.error()));
  auto transform = create_transform(ENCODER_CLASS, "H.264 encoder");
  if (!transform) return std::unexpected(std::move(transform.error()));
  const std::uint64_t frame_size = packed(settings.width, settings.height);
  // The rate is a ratio of settings.frame_rate to 1: 30 fps packs as 30:1.
  const std::uint64_t frame_rate = packed(settings.frame_rate, 1);
  const std::uint64_t square_pixels = packed(1, 1);

  auto output = video_type(MFVideoFormat_H264);
  if (!output) return std::unexpected(std::move(output.error()));
  IMFMediaType& out = *output->get();
  // Every setter in the list runs first; the results are then checked in order, and the first
  // failure is returned.
  for (HRESULT result : {out.SetUINT32(MF_MT_AVG_BITRATE, settings.bit_rate),
                         out.SetUINT64(MF_MT_FRAME_SIZE, frame_size), out.SetUINT64(MF_MT_FRAME_RATE, frame_rate),
                         out.SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, square_pixels),
                         out.SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive),
                         out.SetUINT32(MF_MT_MPEG2_PROFILE, PROFILE_BASELINE),
                         out.SetUINT32(MF_MT_MAX_KEYFRAME_SPACING, settings.key_frame_interval)}) {
    if (FAILED(result)) return failed(result);
  }
  // The output type is set before the input type, because the encoder offers its input types in
  // terms of the chosen output.
  if (HRESULT result = (*transform)->SetOutputType(0, &out, 0); FAILED(result)) {
    return std::unexpected(hresult_error(result).context("encoder output type"));
  }

  auto input = video_type(MFVideoFormat_NV12);
  if (!input) return std::unexpected(std::move(input.error()));
  IMFMediaType& in = *input->get();
  for (HRESULT result : {in.SetUINT64(MF_MT_FRAME_SIZE, frame_size), in.SetUINT64(MF_MT_FRAME_RATE, frame_rate),
                         in.SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, square_pixels),
                         in.SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)}) {
    if (FAILED(result)) return failed(result);
  }
  if (HRESULT result = (*transform)->SetInputType(0, &in, 0); FAILED(result)) {
    return std::unexpected(hresult_error(result).context("encoder input type"));
  }

  // The encoder's sequence header is taken from its current output type. Any failure leaves the
  // header empty instead of failing creation.
  std::vector<std::uint8_t> header(SEQUENCE_HEADER_MAX, 0);
  UINT32 header_length = 0;
  ComPtr<IMFMediaType> current;
  if (SUCCEEDED((*transform)->GetOutputCurrentType(0, current.put())) && current &&
      SUCCEEDED(current->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), SEQUENCE_HEADER_MAX, &header_length))) {
    // min keeps a reported length above the cap from growing the vector past what was read.
    header.resize(std::min(header_length, SEQUENCE_HEADER_MAX));
  } else {
    header.clear();
  }
  (void)(*transform)->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);

  // Full-size luma plus interleaved chroma at half height: 640 x 480 gives 307,200 + 153,600 =
  // 460,800 bytes.
  const std::size_t picture_bytes =
      std::size_t{settings.width} * settings.height + std::size_t{settings.width} * (settings.height / 2);
  return std::make_unique<MediaFoundationEncoder>(std::move(*transform), picture_bytes, std::move(header));
}

}  // namespace orvelle::os
