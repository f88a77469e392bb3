// Picture conversion beside libswscale and beside the copy of its own output, and decode plus
// conversion per access unit. The candidates run in interleaved rounds, so that a change in
// the machine's load meets them all alike; each figure is the min / median / max over the
// rounds of the ratio within a round. Pin it to cores (taskset) on a shared machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "orvelle/link/phone_sender.h"
#include "orvelle/media/decoder.h"
#include "orvelle/media/picture.h"
#include "orvelle/os/h264.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace orvelle {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int ROUNDS = 11;
constexpr double MEASURE_MS = 8;  // each candidate's share of a round

// The sizes of the figures, with the strides and stored rows that the decoder hands out.
struct Size {
  const char* name;
  std::uint32_t width, height, stride, coded_height;
};
constexpr Size SIZES[] = {{"1170x2532", 1170, 2532, 1184, 2544}, {"1920x1080", 1920, 1080, 1920, 1088}};

media::Nv12Picture make_picture(const Size& size) {
  media::Nv12Picture p{std::vector<std::uint8_t>(std::size_t{size.stride} * size.coded_height * 3 / 2), size.width,
                       size.height, size.stride, size.coded_height};
  std::vector<std::uint8_t> pattern = link::test_pattern(7, size.width, size.height);
  for (std::uint32_t r = 0; r < size.height; ++r)
    std::copy_n(pattern.data() + std::size_t{r} * size.width, size.width, p.data.data() + std::size_t{r} * size.stride);
  for (std::uint32_t k = 0; k < size.height / 2; ++k)
    std::copy_n(pattern.data() + std::size_t{size.width} * size.height + std::size_t{k} * size.width, size.width,
                p.data.data() + std::size_t{size.stride} * (size.coded_height + k));
  return p;
}

// The same samples with the chroma as the U and V planes of libavcodec's 4:2:0 output.
media::Nv12Picture to_planar(const media::Nv12Picture& pairs) {
  media::Nv12Picture p = pairs;
  p.chroma = media::Nv12Picture::Chroma::Planar;
  std::size_t half = pairs.stride / 2, rows = pairs.coded_height / 2;
  std::size_t start = std::size_t{pairs.stride} * pairs.coded_height;
  for (std::size_t k = 0; k < rows; ++k)
    for (std::size_t j = 0; j < half; ++j) {
      p.data[start + k * half + j] = pairs.data[start + k * pairs.stride + 2 * j];
      p.data[start + (rows + k) * half + j] = pairs.data[start + k * pairs.stride + 2 * j + 1];
    }
  return p;
}

struct Candidate {
  std::string name;
  std::function<void()> run;
  int reps = 1;
  std::vector<double> wall_ms = {}, cpu_ms = {};  // per call, one entry per round
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Rounds over every candidate, each round starting at another one.
void run_rounds(std::vector<Candidate>& candidates) {
  for (Candidate& c : candidates) {  // calibration, which also touches every buffer once
    auto start = Clock::now();
    c.run();
    double once = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    c.reps = std::max(1, static_cast<int>(MEASURE_MS / std::max(once, 1e-3)));
  }
  for (int round = 0; round < ROUNDS; ++round) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      Candidate& c = candidates[(i + static_cast<std::size_t>(round)) % candidates.size()];
      std::clock_t cpu_start = std::clock();
      auto start = Clock::now();
      for (int rep = 0; rep < c.reps; ++rep) c.run();
      double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      double cpu = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
      c.wall_ms.push_back(wall / c.reps);
      c.cpu_ms.push_back(cpu / c.reps);
    }
  }
}

// min / median / max over the rounds of a's time over b's in the same round.
std::string ratios(const Candidate& a, const Candidate& b, bool cpu = false) {
  std::vector<double> r;
  for (int i = 0; i < ROUNDS; ++i) r.push_back(cpu ? a.cpu_ms[i] / b.cpu_ms[i] : a.wall_ms[i] / b.wall_ms[i]);
  std::sort(r.begin(), r.end());
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f %5.2f %5.2f", r.front(), r[r.size() / 2], r.back());
  return text;
}

// libswscale's conversion to RGBA with BT.709 limited range, one thread, into one reused
// buffer as ours: point sampling at full size, its fastest filter (SWS_FAST_BILINEAR) when scaling down.
struct Swscale {
  SwsContext* context = nullptr;
  const std::uint8_t* planes[3] = {};
  int strides[3] = {};
  std::vector<std::uint8_t> out;
  int height = 0, out_stride = 0;

  Swscale(const media::Nv12Picture& p, std::uint32_t shift) {
    const bool planar = p.chroma == media::Nv12Picture::Chroma::Planar;
    const int w = static_cast<int>(p.width), h = static_cast<int>(p.height);
    const int ow = static_cast<int>(media::scaled_size(p.width, shift));
    const int oh = static_cast<int>(media::scaled_size(p.height, shift));
    context = sws_getContext(w, h, planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12, ow, oh, AV_PIX_FMT_RGBA,
                             shift == 0 ? SWS_POINT : SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t* start = p.data.data() + std::size_t{p.stride} * p.coded_height;
    planes[0] = p.data.data();
    strides[0] = static_cast<int>(p.stride);
    planes[1] = start;
    if (planar) {
      strides[1] = strides[2] = static_cast<int>(p.stride / 2);
      planes[2] = start + std::size_t{p.stride / 2} * (p.coded_height / 2);
    } else {
      strides[1] = static_cast<int>(p.stride);
    }
    out.resize(std::size_t(ow) * oh * 4);
    height = h;
    out_stride = ow * 4;
  }
  Swscale(const Swscale&) = delete;
  ~Swscale() { sws_freeContext(context); }
  void run() {
    std::uint8_t* out_planes[1] = {out.data()};
    sws_scale(context, planes, strides, 0, height, out_planes, &out_stride);
  }
};

const char* path_name(media::ConversionPath path) {
  switch (path) {
    case media::ConversionPath::Avx512: return media::cpu_has_avx512() ? "AVX-512" : "AVX-512 (not here: AVX2)";
    case media::ConversionPath::Avx2: return media::cpu_has_avx2() ? "AVX2" : "AVX2 (not here: SSE2)";
    case media::ConversionPath::Sse2: return "SSE2";
    case media::ConversionPath::Scalar: return "scalar";
  }
  return "";
}

void conversion_figures(const Size& size) {
  const media::Nv12Picture pairs = make_picture(size), planar = to_planar(pairs);
  const media::Nv12Picture* layouts[2] = {&pairs, &planar};
  const char* layout_names[2] = {"NV12", "planar"};
  std::vector<std::unique_ptr<Swscale>> scalers;
  std::vector<std::vector<std::uint8_t>> buffers;
  buffers.reserve(64);
  std::vector<Candidate> c;
  struct Row {
    std::size_t ours, swscale, copy;
    bool threads;
  };
  std::vector<Row> rows;
  std::size_t copies[3], sws[2][3];
  static std::vector<std::uint8_t> copy_source(std::size_t{4096} * 4096 * 4, 1);
  for (std::uint32_t shift = 0; shift <= 2; ++shift) {
    std::size_t bytes = std::size_t{media::scaled_size(size.width, shift)} * media::scaled_size(size.height, shift) * 4;
    auto& out = buffers.emplace_back(bytes);
    copies[shift] = c.size();
    c.push_back({"copy of the output", [&out, bytes] { std::memcpy(out.data(), copy_source.data(), bytes); }});
  }
  for (int l = 0; l < 2; ++l) {
    for (std::uint32_t shift = 0; shift <= 2; ++shift) {
      auto& scaler = scalers.emplace_back(std::make_unique<Swscale>(*layouts[l], shift));
      std::size_t yardstick = sws[l][shift] = c.size();
      c.push_back({"libswscale", [s = scaler.get()] { s->run(); }});
      std::size_t bytes = scaler->out.size();
      auto add = [&](media::ConversionPath path, std::uint32_t threads) {
        auto& out = buffers.emplace_back(bytes);
        const media::Nv12Picture* picture = layouts[l];
        std::string name = std::string(layout_names[l]) + " shift " + std::to_string(shift) + ", " + path_name(path) +
                           (threads == 1 ? ", one thread" : ", the program's threads");
        rows.push_back({c.size(), yardstick, copies[shift], threads != 1});
        c.push_back({name, [picture, shift, &out, path, threads] {
                       (void)media::nv12_to_rgba(*picture, shift, out, path, threads);  // timed; tests check bytes
                     }});
      };
      add(media::ConversionPath::Avx512, 1);
      add(media::ConversionPath::Avx2, 1);
      if (shift <= 1) add(media::ConversionPath::Avx512, 0);
    }
  }
  run_rounds(c);
  std::printf("\n%s: time per call over %d interleaved rounds, ratio min / median / max\n", size.name, ROUNDS);
  std::printf("  %-50s %8s  %-17s  %-17s\n", "conversion", "ms", "x libswscale", "x copy of output");
  for (const Row& row : rows) {
    std::printf("  %-50s %8.3f  %s  %s\n", c[row.ours].name.c_str(), median(c[row.ours].wall_ms),
                ratios(c[row.ours], c[row.swscale]).c_str(), ratios(c[row.ours], c[row.copy]).c_str());
    if (row.threads)
      std::printf("  %-50s %8.3f  %s  (CPU time of the whole process)\n", "  the same, CPU", median(c[row.ours].cpu_ms),
                  ratios(c[row.ours], c[row.swscale], true).c_str());
  }
  std::printf("  yardsticks, ms: libswscale NV12 %.3f / %.3f / %.3f, planar %.3f / %.3f / %.3f (shift 0 / 1 / 2);"
              " copy %.3f / %.3f / %.3f\n",
              median(c[sws[0][0]].wall_ms), median(c[sws[0][1]].wall_ms), median(c[sws[0][2]].wall_ms),
              median(c[sws[1][0]].wall_ms), median(c[sws[1][1]].wall_ms), median(c[sws[1][2]].wall_ms),
              median(c[copies[0]].wall_ms), median(c[copies[1]].wall_ms), median(c[copies[2]].wall_ms));
  // The floor: no conversion writes its output faster than a copy writes the same bytes.
  std::printf("  floor: the copy of the full-size output is %s x libswscale planar at full size\n",
              ratios(c[copies[0]], c[sws[1][0]]).c_str());
}

// The streams of the decode figures, at 30 fps like a phone's screen.
struct Stream {
  const char* name;
  std::uint32_t width, height, frames;
};
constexpr std::uint32_t STREAM_FPS = 30;

std::vector<std::vector<std::uint8_t>> encode(const Stream& stream) {
  std::vector<std::vector<std::uint8_t>> units;
  const std::int64_t interval = 10'000'000 / STREAM_FPS;
  os::H264EncoderSettings settings{stream.width, stream.height, STREAM_FPS, 8'000'000, stream.frames};
  auto encoder = os::H264EncoderTransform::create(settings);
  for (std::uint32_t i = 0; i < stream.frames && encoder; ++i) {
    // A picture the encoder refuses only makes the bench's stream shorter.
    (void)(*encoder)->process_input(link::test_pattern(i, stream.width, stream.height), std::int64_t{i} * interval,
                                    interval);
    while (auto sample = (*encoder)->process_output()) {
      if (!*sample) break;
      units.push_back(std::move((*sample)->bytes));
    }
  }
  return units;
}

// From a message's arrival to the stored preview: decode the unit, convert the picture at the
// preview shift into one reused buffer, as the session does. One pass untimed first (the
// decoder's start, the first use of each buffer), then `passes` timed ones.
void decode_figures(const Stream& stream, std::uint32_t shift, int passes) {
  auto units = encode(stream);
  auto decoder = media::new_video_decoder();
  if (!decoder || units.empty()) {
    std::printf("  %s: no decoder or encoder\n", stream.name);
    return;
  }
  PixelBuffer rgba;
  std::int64_t time = 0;
  auto step = [&](std::size_t unit) {
    auto decoded = (*decoder)->decode(units[unit], time);
    time += 10'000'000 / STREAM_FPS;
    if (decoded && *decoded) (void)(*decoder)->to_rgba(shift, rgba);  // timed, not checked
  };
  for (std::size_t unit = 0; unit < units.size(); ++unit) step(unit);
  std::vector<double> times;
  auto first = Clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
      auto start = Clock::now();
      step(unit);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
  std::sort(times.begin(), times.end());
  double rate = static_cast<double>(times.size()) * 1000.0 / total_ms;
  std::printf("  %s shift %u: p50 %.1f ms, p99 %.1f ms, %.0f pictures/s (%.1f x the stream's rate)\n", stream.name,
              shift, times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)], rate,
              rate / STREAM_FPS);
}

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
  using namespace orvelle;
  bool decode = !(argc > 1 && std::strcmp(argv[1], "--conversion") == 0);
  std::printf("media_bench: AVX2 %s, AVX-512 %s\n", media::cpu_has_avx2() ? "yes" : "no",
              media::cpu_has_avx512() ? "yes" : "no");
  std::printf("goals: shift 1 at most 2.0 x the copy of its output, one thread; full size on AVX2 at most\n"
              "1.0 x libswscale planar, one thread each\n");
  for (const Size& size : SIZES) conversion_figures(size);
  if (!decode) return 0;
  std::printf("\nDecode + convert per access unit, against the stream's %u fps:\n", STREAM_FPS);
  decode_figures({"1170x2532", 1170, 2532, 60}, 0, 5);
  decode_figures({"1170x2532", 1170, 2532, 60}, 1, 5);
  decode_figures({"4096x4096", 4096, 4096, 30}, 0, 2);
  decode_figures({"4096x4096", 4096, 4096, 30}, 2, 2);
  return 0;
}
