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
#include "orvelle/link/phone_sender.h"
#include "orvelle/media/decoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace orvelle {
namespace {

// The two sizes of the figures: a tall phone screen and 1080p, with the strides and stored rows
// that the decoder hands out.
struct Size {
  const char* name;
  std::uint32_t width, height, stride, coded_height;
};
constexpr Size SIZES[] = {{"1170x2532", 1170, 2532, 1184, 2544}, {"1920x1080", 1920, 1080, 1920, 1088}};
constexpr std::uint32_t WIDTH = 1170, HEIGHT = 2532;  // of the decode benchmark

const media::Nv12Picture& picture(std::size_t size_index) {
  static const std::vector<media::Nv12Picture> pictures = [] {
    std::vector<media::Nv12Picture> out;
    for (const Size& size : SIZES) {
      media::Nv12Picture p{std::vector<std::uint8_t>(std::size_t{size.stride} * size.coded_height * 3 / 2), size.width,
                    size.height, size.stride, size.coded_height};
      std::vector<std::uint8_t> pattern = link::test_pattern(7, size.width, size.height);
      for (std::uint32_t r = 0; r < size.height; ++r) {
        std::copy_n(pattern.data() + std::size_t{r} * size.width, size.width,
                    p.data.data() + std::size_t{r} * size.stride);
      }
      for (std::uint32_t k = 0; k < size.height / 2; ++k) {
        std::copy_n(pattern.data() + std::size_t{size.width} * size.height + std::size_t{k} * size.width, size.width,
                    p.data.data() + std::size_t{size.stride} * (size.coded_height + k));
      }
      out.push_back(std::move(p));
    }
    return out;
  }();
  return pictures[size_index];
}

// The same samples with the chroma as the U and V planes of libavcodec's 4:2:0 output.
const media::Nv12Picture& planar_picture(std::size_t size_index) {
  static const std::vector<media::Nv12Picture> pictures = [] {
    std::vector<media::Nv12Picture> out;
    for (std::size_t i = 0; i < std::size(SIZES); ++i) {
      const media::Nv12Picture& pairs = picture(i);
      media::Nv12Picture p = pairs;
      p.chroma = media::Nv12Picture::Chroma::Planar;
      std::size_t half = pairs.stride / 2, rows = pairs.coded_height / 2;
      std::size_t start = std::size_t{pairs.stride} * pairs.coded_height;
      for (std::size_t k = 0; k < rows; ++k)
        for (std::size_t j = 0; j < half; ++j) {
          p.data[start + k * half + j] = pairs.data[start + k * pairs.stride + 2 * j];
          p.data[start + (rows + k) * half + j] = pairs.data[start + k * pairs.stride + 2 * j + 1];
        }
      out.push_back(std::move(p));
    }
    return out;
  }();
  return pictures[size_index];
}

// Into one buffer reused across calls, as the session's pooled buffers are. Arguments: the
// size's index and the shift. `threads` 0 is the program's own choice (helper threads for a
// large picture), 1 the calling thread alone.
void convert(benchmark::State& state, const media::Nv12Picture& source, media::ConversionPath path,
             std::uint32_t threads) {
  auto shift = static_cast<std::uint32_t>(state.range(1));
  std::vector<std::uint8_t> out(std::size_t{media::scaled_size(source.width, shift)} *
                                media::scaled_size(source.height, shift) * 4);
  for (auto _ : state) {
    (void)media::nv12_to_rgba(source, shift, out, path, threads);  // the time is the measure; tests check the bytes
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(SIZES[state.range(0)].name);
}
std::size_t size_of(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void BM_nv12_to_rgba(benchmark::State& state) {
  convert(state, picture(size_of(state)), media::ConversionPath::Avx512, 0);
}
void BM_nv12_to_rgba_1thread(benchmark::State& state) {
  convert(state, picture(size_of(state)), media::ConversionPath::Avx512, 1);
}
void BM_nv12_to_rgba_avx2(benchmark::State& state) {
  convert(state, picture(size_of(state)), media::ConversionPath::Avx2, 1);
}
void BM_nv12_to_rgba_sse2(benchmark::State& state) {
  convert(state, picture(size_of(state)), media::ConversionPath::Sse2, 1);
}
void BM_nv12_to_rgba_scalar(benchmark::State& state) {
  convert(state, picture(size_of(state)), media::ConversionPath::Scalar, 1);
}
void BM_planar_to_rgba(benchmark::State& state) {
  convert(state, planar_picture(size_of(state)), media::ConversionPath::Avx512, 0);
}
void BM_planar_to_rgba_1thread(benchmark::State& state) {
  convert(state, planar_picture(size_of(state)), media::ConversionPath::Avx512, 1);
}
void BM_planar_to_rgba_avx2(benchmark::State& state) {
  convert(state, planar_picture(size_of(state)), media::ConversionPath::Avx2, 1);
}

// The same samples through libswscale's conversion to RGBA with BT.709 limited range, into one
// buffer reused across calls as ours is.
void swscale_to_rgba(benchmark::State& state, const media::Nv12Picture& p, AVPixelFormat format,
                     const std::uint8_t* const* planes, const int* strides) {
  const int width = static_cast<int>(p.width), height = static_cast<int>(p.height);
  SwsContext* context =
      sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> out(std::size_t{p.width} * p.height * 4);
  std::uint8_t* out_planes[1] = {out.data()};
  const int out_strides[1] = {width * 4};
  for (auto _ : state) {
    sws_scale(context, planes, strides, 0, height, out_planes, out_strides);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(context);
  state.SetLabel(SIZES[state.range(0)].name);
}

void BM_swscale_nv12_to_rgba(benchmark::State& state) {
  const media::Nv12Picture& p = picture(size_of(state));
  const std::uint8_t* planes[2] = {p.data.data(), p.data.data() + std::size_t{p.stride} * p.coded_height};
  const int strides[2] = {static_cast<int>(p.stride), static_cast<int>(p.stride)};
  swscale_to_rgba(state, p, AV_PIX_FMT_NV12, planes, strides);
}

void BM_swscale_planar_to_rgba(benchmark::State& state) {
  const media::Nv12Picture& p = planar_picture(size_of(state));
  const std::uint8_t* start = p.data.data() + std::size_t{p.stride} * p.coded_height;
  const std::uint8_t* planes[3] = {p.data.data(), start, start + std::size_t{p.stride / 2} * (p.coded_height / 2)};
  const int strides[3] = {static_cast<int>(p.stride / 2 * 2), static_cast<int>(p.stride / 2),
                          static_cast<int>(p.stride / 2)};
  swscale_to_rgba(state, p, AV_PIX_FMT_YUV420P, planes, strides);
}

// Wall time and the whole process's CPU time: helper threads count in the second.
void sizes(benchmark::internal::Benchmark* b, std::initializer_list<std::int64_t> shifts) {
  for (std::int64_t size = 0; size < static_cast<std::int64_t>(std::size(SIZES)); ++size)
    for (std::int64_t shift : shifts) b->Args({size, shift});
  b->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_swscale_nv12_to_rgba)->Apply([](auto* b) { sizes(b, {0}); });
BENCHMARK(BM_swscale_planar_to_rgba)->Apply([](auto* b) { sizes(b, {0}); });
BENCHMARK(BM_nv12_to_rgba)->Apply([](auto* b) { sizes(b, {0, 1, 2}); });
BENCHMARK(BM_nv12_to_rgba_1thread)->Apply([](auto* b) { sizes(b, {0}); });
BENCHMARK(BM_nv12_to_rgba_avx2)->Apply([](auto* b) { sizes(b, {0}); });
BENCHMARK(BM_nv12_to_rgba_sse2)->Apply([](auto* b) { sizes(b, {0}); });
BENCHMARK(BM_nv12_to_rgba_scalar)->Apply([](auto* b) { sizes(b, {0}); });
BENCHMARK(BM_planar_to_rgba)->Apply([](auto* b) { sizes(b, {0, 1, 2}); });
BENCHMARK(BM_planar_to_rgba_1thread)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_planar_to_rgba_avx2)->Apply([](auto* b) { sizes(b, {0}); });

// The streams of the decode benchmarks, at 30 fps like a phone's screen.
struct Stream {
  const char* name;
  std::uint32_t width, height, frames;
};
constexpr std::uint32_t STREAM_FPS = 30;
constexpr Stream STREAMS[] = {{"1170x2532", WIDTH, HEIGHT, 60}, {"4096x4096", 4096, 4096, 30}};

const std::vector<std::vector<std::uint8_t>>& stream_units(std::size_t index) {
  static std::map<std::size_t, std::vector<std::vector<std::uint8_t>>> streams;
  auto [at, made] = streams.try_emplace(index);
  if (!made) return at->second;
  const Stream& stream = STREAMS[index];
  const std::int64_t interval = 10'000'000 / STREAM_FPS;
  os::H264EncoderSettings settings{stream.width, stream.height, STREAM_FPS, 8'000'000, stream.frames};
  auto encoder = os::H264EncoderTransform::create(settings);
  for (std::uint32_t i = 0; i < stream.frames && encoder; ++i) {
    // A picture the encoder refuses only makes the bench's stream shorter.
    (void)(*encoder)->process_input(link::test_pattern(i, stream.width, stream.height), std::int64_t{i} * interval,
                                    interval);
    while (auto sample = (*encoder)->process_output()) {
      if (!*sample) break;
      at->second.push_back(std::move((*sample)->bytes));
    }
  }
  return at->second;
}

// The decode benchmarks' rates, for the summary.
struct StreamRate {
  std::string name;
  std::uint32_t shift;
  double p50_ms, p99_ms, per_second;  // the last over the whole timed run
};
std::vector<StreamRate>& stream_rates() {
  static std::vector<StreamRate> rates;
  return rates;
}

// From a message's arrival to the stored preview: decode the unit, convert the picture at the
// preview shift into one reused buffer, as the session does. Arguments: the stream's index and
// the shift. Reports p50 and p99 over the stream, which starts again at its first IDR.
void BM_decode_and_convert(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  const auto shift = static_cast<std::uint32_t>(state.range(1));
  const auto& units = stream_units(index);
  auto decoder = media::new_video_decoder();
  if (!decoder || units.empty()) {
    state.SkipWithError("no decoder or encoder");
    return;
  }
  PixelBuffer rgba;
  std::int64_t time = 0;
  auto step = [&](std::size_t unit) {
    auto decoded = (*decoder)->decode(units[unit], time);
    time += 10'000'000 / STREAM_FPS;
    if (decoded && *decoded) {
      (void)(*decoder)->to_rgba(shift, rgba);  // timed, not checked
      benchmark::DoNotOptimize(rgba.data());
    }
  };
  // One pass untimed: the decoder's start and the first allocations of each buffer.
  for (std::size_t unit = 0; unit < units.size(); ++unit) step(unit);
  std::vector<double> times;
  std::size_t next = 0;
  auto first = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    step(next);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    next = (next + 1) % units.size();
  }
  double total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
  std::sort(times.begin(), times.end());
  double p50 = times[times.size() / 2], p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  double rate = static_cast<double>(times.size()) * 1000.0 / total_ms;
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["pictures_per_s"] = rate;
  state.SetLabel(STREAMS[index].name);
  stream_rates().push_back({STREAMS[index].name, shift, p50, p99, rate});
}

BENCHMARK(BM_decode_and_convert)->Args({0, 0})->Args({0, 1})->Iterations(300)->Unit(benchmark::kMillisecond);
// A picture this large keeps the stream's rate only if it costs no fresh memory each time.
BENCHMARK(BM_decode_and_convert)->Args({1, 0})->Args({1, 2})->Iterations(60)->Unit(benchmark::kMillisecond);

// The console output, then each conversion's time as a share of libswscale's at the same
// size: wall time, and the CPU time of the whole process (helper threads included).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // Arguments "size/shift" (ours) or "size/0" (libswscale's).
      const std::string& args = run.run_name.args;
      std::size_t size = static_cast<std::size_t>(std::stoul(args.substr(0, args.find('/'))));
      times_[{run.run_name.function_name, size}].push_back({run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), args});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (std::size_t size = 0; size < std::size(SIZES); ++size) {
      share("BM_swscale_nv12_to_rgba", "NV12", "BM_nv12_to_rgba", size);
      share("BM_swscale_planar_to_rgba", "planar 4:2:0", "BM_planar_to_rgba", size);
    }
    if (!stream_rates().empty())
      std::printf("\nDecode + convert per access unit, against the stream's %u fps:\n", STREAM_FPS);
    for (const StreamRate& rate : stream_rates()) {
      std::printf("  %s shift %u: p50 %.1f ms, p99 %.1f ms, %.0f pictures/s (%.1f x the stream's rate)\n",
                  rate.name.c_str(), rate.shift, rate.p50_ms, rate.p99_ms, rate.per_second,
                  rate.per_second / STREAM_FPS);
    }
  }

 private:
  struct Time {
    double real, cpu;
    std::string args;
  };

  void share(const std::string& base_name, const char* layout, const std::string& ours, std::size_t size) {
    auto base = times_.find({base_name, size});
    if (base == times_.end() || base->second.empty()) return;
    const Time& yardstick = base->second.front();
    std::printf("\n%s, time as a share of libswscale's %s to RGBA (%.2f ms wall, %.2f ms CPU):\n", SIZES[size].name,
                layout, yardstick.real, yardstick.cpu);
    std::printf("  %-36s %6s %6s\n", "conversion/size/shift", "wall", "CPU");
    for (const auto& [key, times] : times_) {
      if (key.second != size || !(key.first == ours || key.first.starts_with(ours + "_"))) continue;
      for (const Time& time : times) {
        std::printf("  %-36s %6.2f %6.2f\n", (key.first + "/" + time.args).c_str(), time.real / yardstick.real,
                    time.cpu / yardstick.cpu);
      }
    }
  }

  std::map<std::pair<std::string, std::size_t>, std::vector<Time>> times_;
};

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orvelle::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
