// Picture conversion beside libswscale, and decode plus conversion per access unit, at the
// size of a tall phone screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "orvelle/os/h264.h"
#include "orvelle/media/picture.h"
#include "orvelle/link/test_sender.h"
#include "orvelle/link/video_decoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace orvelle {
namespace {

constexpr std::uint32_t WIDTH = 1170, HEIGHT = 2532;
constexpr std::uint32_t STRIDE = 1184, CODED_HEIGHT = 2544;  // as the decoder hands them out

const Nv12Picture& picture() {
  static const Nv12Picture tall = [] {
    Nv12Picture p{std::vector<std::uint8_t>(std::size_t{STRIDE} * CODED_HEIGHT * 3 / 2), WIDTH, HEIGHT, STRIDE,
                  CODED_HEIGHT};
    std::vector<std::uint8_t> pattern = test_pattern(7, WIDTH, HEIGHT);
    for (std::uint32_t r = 0; r < HEIGHT; ++r) std::copy_n(pattern.data() + std::size_t{r} * WIDTH, WIDTH, p.data.data() + std::size_t{r} * STRIDE);
    for (std::uint32_t k = 0; k < HEIGHT / 2; ++k) {
      std::copy_n(pattern.data() + std::size_t{WIDTH} * HEIGHT + std::size_t{k} * WIDTH, WIDTH,
                  p.data.data() + std::size_t{STRIDE} * (CODED_HEIGHT + k));
    }
    return p;
  }();
  return tall;
}

void convert(benchmark::State& state, ConversionPath path) {
  auto shift = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto image = nv12_to_rgba(picture(), shift, path);
    benchmark::DoNotOptimize(image->rgba.data());
  }
  state.counters["out_pixels"] = scaled_size(WIDTH, shift) * scaled_size(HEIGHT, shift);
}

void BM_nv12_to_rgba(benchmark::State& state) { convert(state, ConversionPath::Avx2); }
void BM_nv12_to_rgba_sse2(benchmark::State& state) { convert(state, ConversionPath::Sse2); }
void BM_nv12_to_rgba_scalar(benchmark::State& state) { convert(state, ConversionPath::Scalar); }

// The same picture through libswscale's NV12 to RGBA with BT.709 limited range, into a buffer
// allocated per call as ours is.
void BM_swscale_nv12_to_rgba(benchmark::State& state) {
  SwsContext* context = sws_getContext(WIDTH, HEIGHT, AV_PIX_FMT_NV12, WIDTH, HEIGHT, AV_PIX_FMT_RGBA, SWS_POINT,
                                       nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  const Nv12Picture& p = picture();
  const std::uint8_t* planes[2] = {p.data.data(), p.data.data() + std::size_t{STRIDE} * CODED_HEIGHT};
  const int strides[2] = {static_cast<int>(STRIDE), static_cast<int>(STRIDE)};
  for (auto _ : state) {
    std::vector<std::uint8_t> out(std::size_t{WIDTH} * HEIGHT * 4);
    std::uint8_t* out_planes[1] = {out.data()};
    const int out_strides[1] = {static_cast<int>(WIDTH * 4)};
    sws_scale(context, planes, strides, 0, HEIGHT, out_planes, out_strides);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(context);
}

BENCHMARK(BM_nv12_to_rgba)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nv12_to_rgba_sse2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nv12_to_rgba_scalar)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swscale_nv12_to_rgba)->Unit(benchmark::kMillisecond);

// From a message's arrival to the stored preview: decode the unit, convert the picture at the
// preview shift. Reports p50 and p99 over the stream, which starts again at its first IDR.
void BM_decode_and_convert(benchmark::State& state) {
  auto shift = static_cast<std::uint32_t>(state.range(0));
  static const std::vector<std::vector<std::uint8_t>> units = [] {
    std::vector<std::vector<std::uint8_t>> out;
    os::H264EncoderSettings settings{WIDTH, HEIGHT, 30, 8'000'000, 30};
    auto encoder = os::H264EncoderTransform::create(settings);
    for (std::uint32_t i = 0; i < 60 && encoder; ++i) {
      (void)(*encoder)->process_input(test_pattern(i, WIDTH, HEIGHT), std::int64_t{i} * 333'333, 333'333);
      while (auto sample = (*encoder)->process_output()) {
        if (!*sample) break;
        out.push_back(std::move((*sample)->bytes));
      }
    }
    return out;
  }();
  auto decoder = new_video_decoder();
  if (!decoder || units.empty()) {
    state.SkipWithError("no decoder or encoder");
    return;
  }
  std::vector<double> times;
  std::size_t next = 0;
  PixelBuffer rgba;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto decoded = (*decoder)->decode(units[next], static_cast<std::int64_t>(next) * 333'333);
    if (decoded && *decoded) {
      (void)(*decoder)->to_rgba(shift, rgba);
      benchmark::DoNotOptimize(rgba.data());
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    next = (next + 1) % units.size();
  }
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

BENCHMARK(BM_decode_and_convert)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond);

// The console output, then each conversion's time as a share of libswscale's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto base = times_.find("BM_swscale_nv12_to_rgba");
    if (base == times_.end()) return;
    std::printf("\nTime as a share of libswscale's NV12 to RGBA (%.2f ms):\n", base->second);
    for (const auto& [name, time] : times_) {
      if (name.starts_with("BM_nv12_to_rgba")) std::printf("  %-32s %.2f\n", name.c_str(), time / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orvelle::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
