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

// The same samples with the chroma as the U and V planes of libavcodec's 4:2:0 output.
const Nv12Picture& planar_picture() {
  static const Nv12Picture planar = [] {
    const Nv12Picture& pairs = picture();
    Nv12Picture p = pairs;
    p.chroma = Nv12Picture::Chroma::Planar;
    std::size_t half = STRIDE / 2, rows = CODED_HEIGHT / 2, start = std::size_t{STRIDE} * CODED_HEIGHT;
    for (std::size_t k = 0; k < rows; ++k)
      for (std::size_t j = 0; j < half; ++j) {
        p.data[start + k * half + j] = pairs.data[start + k * STRIDE + 2 * j];
        p.data[start + (rows + k) * half + j] = pairs.data[start + k * STRIDE + 2 * j + 1];
      }
    return p;
  }();
  return planar;
}

// Into one buffer reused across calls, as the session's pooled buffers are.
void convert(benchmark::State& state, const Nv12Picture& source, ConversionPath path) {
  auto shift = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> out(std::size_t{scaled_size(WIDTH, shift)} * scaled_size(HEIGHT, shift) * 4);
  for (auto _ : state) {
    (void)nv12_to_rgba(source, shift, out, path);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_pixels"] = scaled_size(WIDTH, shift) * scaled_size(HEIGHT, shift);
}
void convert(benchmark::State& state, ConversionPath path) { convert(state, picture(), path); }

void BM_nv12_to_rgba(benchmark::State& state) { convert(state, ConversionPath::Avx2); }
void BM_planar_to_rgba(benchmark::State& state) { convert(state, planar_picture(), ConversionPath::Avx2); }
void BM_nv12_to_rgba_sse2(benchmark::State& state) { convert(state, ConversionPath::Sse2); }
void BM_nv12_to_rgba_scalar(benchmark::State& state) { convert(state, ConversionPath::Scalar); }

// The same samples through libswscale's conversion to RGBA with BT.709 limited range, into one
// buffer reused across calls as ours is.
void swscale_to_rgba(benchmark::State& state, AVPixelFormat format, const std::uint8_t* const* planes,
                     const int* strides) {
  SwsContext* context =
      sws_getContext(WIDTH, HEIGHT, format, WIDTH, HEIGHT, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> out(std::size_t{WIDTH} * HEIGHT * 4);
  std::uint8_t* out_planes[1] = {out.data()};
  const int out_strides[1] = {static_cast<int>(WIDTH * 4)};
  for (auto _ : state) {
    sws_scale(context, planes, strides, 0, HEIGHT, out_planes, out_strides);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(context);
}

void BM_swscale_nv12_to_rgba(benchmark::State& state) {
  const Nv12Picture& p = picture();
  const std::uint8_t* planes[2] = {p.data.data(), p.data.data() + std::size_t{STRIDE} * CODED_HEIGHT};
  const int strides[2] = {static_cast<int>(STRIDE), static_cast<int>(STRIDE)};
  swscale_to_rgba(state, AV_PIX_FMT_NV12, planes, strides);
}

void BM_swscale_planar_to_rgba(benchmark::State& state) {
  const Nv12Picture& p = planar_picture();
  const std::uint8_t* start = p.data.data() + std::size_t{STRIDE} * CODED_HEIGHT;
  const std::uint8_t* planes[3] = {p.data.data(), start, start + std::size_t{STRIDE / 2} * (CODED_HEIGHT / 2)};
  const int strides[3] = {static_cast<int>(STRIDE), static_cast<int>(STRIDE / 2), static_cast<int>(STRIDE / 2)};
  swscale_to_rgba(state, AV_PIX_FMT_YUV420P, planes, strides);
}

BENCHMARK(BM_nv12_to_rgba)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nv12_to_rgba_sse2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nv12_to_rgba_scalar)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swscale_nv12_to_rgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_planar_to_rgba)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swscale_planar_to_rgba)->Unit(benchmark::kMillisecond);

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
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();  // CPU time: steadier on a busy machine
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    share("BM_swscale_nv12_to_rgba", "NV12", "BM_nv12_to_rgba");
    share("BM_swscale_planar_to_rgba", "planar 4:2:0", "BM_planar_to_rgba");
  }

 private:
  void share(const std::string& base_name, const char* layout, const std::string& ours) {
    auto base = times_.find(base_name);
    if (base == times_.end()) return;
    std::printf("\nTime as a share of libswscale's %s to RGBA (%.2f ms):\n", layout, base->second);
    for (const auto& [name, time] : times_) {
      if (name.starts_with(ours)) std::printf("  %-32s %.2f\n", name.c_str(), time / base->second);
    }
  }

 public:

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
