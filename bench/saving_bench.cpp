// The connection thread's cost of recording: one record_step per access unit, for unit sizes
// of a 1170 x 2532 phone stream (P-frames of tens of KiB, key frames of hundreds), and the
// finish of a 60 s recording at 60 fps.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <random>
#include <span>

#include "orvelle/media/mp4.h"
#include "orvelle/media/png.h"
#include "orvelle/program/screenshot.h"
#include "orvelle/program/recording.h"

namespace orvelle {
namespace {

class NullSink final : public os::FileSink {
 public:
  Result<> write(std::span<const std::uint8_t>) override { return {}; }
  Result<> seek(std::uint64_t) override { return {}; }
  Result<> flush() override { return {}; }
  Result<> close() override { return {}; }
};

os::FileOpener null_opener() {
  return [](const std::filesystem::path&) -> Result<std::unique_ptr<os::FileSink>> {
    return std::make_unique<NullSink>();
  };
}

// AUD, SPS and PPS of a 1170 x 2532 stream are small; the slice carries the bytes.
std::vector<std::uint8_t> access_unit(std::size_t slice_bytes, bool key) {
  static constexpr std::uint8_t AUD[] = {0, 0, 0, 1, 0x09, 0xF0};
  static constexpr std::uint8_t SPS[] = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x33, 0xAC, 0xD9, 0x40, 0x49, 0x02, 0x7A, 0x10};
  static constexpr std::uint8_t PPS[] = {0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
  // Appended byte by byte: optimising GCC 12 takes inserting a list into a short vector for an
  // out-of-bounds copy (-Warray-bounds).
  std::vector<std::uint8_t> au;
  auto append = [&au](std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) au.push_back(byte);
  };
  append(AUD);
  if (key) {
    append(SPS);
    append(PPS);
  }
  append(std::array<std::uint8_t, 5>{0, 0, 0, 1, std::uint8_t(key ? 0x65 : 0x41)});
  std::mt19937 random(7);
  for (std::size_t i = 0; i < slice_bytes; ++i) au.push_back(std::uint8_t(random() | 1));  // no start codes
  return au;
}

program::SharedState& recording_state(const os::FileOpener& open, const std::filesystem::path& dir) {
  static program::SharedState state;
  state.recorder.with([&](program::Recorder& r) {
    r.writer.reset();
    r.dir = dir;
    r.record_requested = true;
  });
  state.frame.set(program::PreviewFrame{{}, 1, 1170, 2532, 1, 1});
  program::record_step(state, access_unit(200'000, true), 0, open);
  return state;
}

void BM_RecordStep(benchmark::State& bench) {
  auto open = null_opener();
  program::SharedState& state = recording_state(open, std::filesystem::temp_directory_path());
  auto unit = access_unit(static_cast<std::size_t>(bench.range(0)), false);
  std::uint64_t t = 0;
  for (auto _ : bench) program::record_step(state, unit, t += 16'667, open);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * unit.size()));
  state.recorder.with([](program::Recorder& r) { r.writer.reset(); });
}
BENCHMARK(BM_RecordStep)->Arg(8 << 10)->Arg(40 << 10)->Arg(300 << 10);

// The same through a real file: 60 s at 60 fps of 40 KiB units.
void BM_RecordStepToDisk(benchmark::State& bench) {
  auto dir = std::filesystem::temp_directory_path() / "orvelle-bench-recording";
  std::filesystem::remove_all(dir);
  program::SharedState& state = recording_state(os::create_new_file, dir);
  auto unit = access_unit(40 << 10, false);
  std::uint64_t t = 0;
  for (auto _ : bench) program::record_step(state, unit, t += 16'667);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * unit.size()));
  program::stop_recording(state);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordStepToDisk)->Iterations(3600)->Unit(benchmark::kMicrosecond);

void BM_FinishSixtySeconds(benchmark::State& bench) {
  auto open = null_opener();
  auto key = access_unit(1000, true);
  auto unit = access_unit(100, false);
  for (auto _ : bench) {
    bench.PauseTiming();
    auto writer = media::Mp4Writer::create("/", key, 0, {1170, 2532}, 1, open);
    // Filling the writer is the set-up, not the measure; memory does not fail.
    for (int i = 1; i < 3600; ++i) (void)writer->write_sample(unit, std::uint64_t(i) * 16'667);
    bench.ResumeTiming();
    benchmark::DoNotOptimize(std::move(*writer).finish());
  }
}
BENCHMARK(BM_FinishSixtySeconds)->Unit(benchmark::kMicrosecond);

// A phone-sized screenshot on its own thread: turning and PNG encoding (the file write is
// small beside it). A gradient compresses like a screen with text and flat colours.
void BM_ScreenshotTurnAndEncode(benchmark::State& bench) {
  RgbaImage picture{1170, 2532, std::vector<std::uint8_t>(std::size_t{1170} * 2532 * 4)};
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    std::size_t pixel = i / 4;
    picture.rgba[i] = std::uint8_t(pixel % 1170 / 5);
    picture.rgba[i + 1] = std::uint8_t(pixel / 1170 / 10);
    picture.rgba[i + 2] = 200;
    picture.rgba[i + 3] = 255;
  }
  for (auto _ : bench) {
    RgbaImage turned = program::rotate_clockwise(picture, 1);
    benchmark::DoNotOptimize(media::encode_png(turned, media::PngCompression::Fast));
  }
}
BENCHMARK(BM_ScreenshotTurnAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle
