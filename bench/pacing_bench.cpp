// From a video message's hand-over to the buffer swap that shows its picture, through the real
// session (decoder, conversion, publishing) and the real window shell, with a 60 fps stream of
// a tall phone screen sent as a phone sends it. The window is the program's default size and
// shows the picture as the showing screen does: fitted, at the downscale step that fit asks
// for, over a black clear. Then the same window hidden, as in the tray. Needs a display
// (scripts/bench runs it under xvfb-run). Prints its figures; asserts nothing.
//
// Arguments: [WIDTHxHEIGHT [messages [stream file]]]; with a file, the encoded stream is also
// written there (Annex B), for a side-by-side run of another player on the same pictures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "orvelle/link/phone_sender.h"
#include "orvelle/link/protocol.h"
#include "orvelle/link/session.h"
#include "orvelle/media/decoder.h"
#include "orvelle/log.h"
#include "orvelle/os/h264.h"
#include "orvelle/shell/shell.h"
#include "orvelle/ui/showing.h"

namespace orvelle {
namespace {

using Clock = std::chrono::steady_clock;
std::uint32_t WIDTH = 1170, HEIGHT = 2532;
std::uint32_t FRAMES = 600;  // 10 s at 60 fps
constexpr float WINDOW_WIDTH = 900, WINDOW_HEIGHT = 640;  // the program's own default
constexpr auto FRAME_INTERVAL = std::chrono::microseconds(1'000'000 / 60);
constexpr auto HIDDEN_FOR = std::chrono::seconds(2);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The process's resident set, from the kernel's own account of it.
double resident_megabytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kilobytes = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kilobytes;
      break;
    }
  }
  return kilobytes / 1024;
}

// What both sides record, by frame number (the message's time stamp).
struct Record {
  std::mutex mutex;
  std::vector<Clock::time_point> sent = std::vector<Clock::time_point>(FRAMES);
  std::clock_t cpu_at_first = 0, cpu_at_last = 0;  // the process's CPU time over the stream
  std::map<std::uint64_t, std::uint64_t> frame_of_seq;  // published picture -> frame number
  std::vector<double> decode_ms, convert_ms;
  std::uint64_t decoded = 0;
};

// The program's decoder, timed, and remembering which message each published picture showed.
class TimedDecoder final : public media::VideoDecoder {
 public:
  TimedDecoder(std::unique_ptr<media::VideoDecoder> inner, Record& record) : inner_(std::move(inner)), record_(record) {}
  Result<bool> decode(std::span<const std::uint8_t> unit, std::int64_t time_100ns) override {
    auto start = Clock::now();
    auto decoded = inner_->decode(unit, time_100ns);
    std::lock_guard lock(record_.mutex);
    record_.decode_ms.push_back(ms(Clock::now() - start));
    if (decoded && *decoded) {
      ++record_.decoded;
      last_frame_ = static_cast<std::uint64_t>(time_100ns / 10);
    }
    return decoded;
  }
  std::pair<std::uint32_t, std::uint32_t> picture_size() const override { return inner_->picture_size(); }
  std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t shift, PixelBuffer& out) const override {
    auto start = Clock::now();
    auto size = inner_->to_rgba(shift, out);
    std::lock_guard lock(record_.mutex);
    record_.convert_ms.push_back(ms(Clock::now() - start));
    record_.frame_of_seq[++published_] = last_frame_;
    return size;
  }

 private:
  std::unique_ptr<media::VideoDecoder> inner_;
  Record& record_;
  std::uint64_t last_frame_ = 0;
  mutable std::uint64_t published_ = 0;
};

// Shows the newest picture as the showing screen does: a reference taken under the frame lock,
// the upload after it.
class PacingApp final : public shell::App {
 public:
  PacingApp(program::SharedStateHandle state, Record& record, std::atomic<bool>& stream_done)
      : state_(std::move(state)), record_(record), stream_done_(stream_done) {}

  void frame_update(shell::Frame& frame) override {
    if (done_) {
      frame.close();
      return;
    }
    frame_start_ = Clock::now();
    const std::uint64_t room = ui::picture_room(frame);
    state_->preview_room.store(room);
    if (hidden_since_) ++frames_while_hidden_;
    if (!stream_done_) ++frames_streaming_;
    std::optional<program::PreviewFrame> picture;
    state_->frame.with([&](std::optional<program::PreviewFrame>& slot) {
      if (slot && slot->seq != shown_seq_) picture = *slot;
    });
    uploaded_seq_ = 0;
    if (picture && picture->image_width > 0) {
      decoded_width_ = picture->width;
      decoded_height_ = picture->height;
      shifts_[picture->width / picture->image_width]++;
      shell::ImageView image{picture->image_width, picture->image_height, picture->rgba.bytes(), false};
      if (texture_ && texture_.width() == image.width && texture_.height() == image.height) {
        texture_.update(image);
      } else {
        texture_ = frame.load_texture("phone", image, shell::TextureFilter::Linear);
      }
      shown_seq_ = uploaded_seq_ = picture->seq;
    }
    frame.fill_background(shell::BLACK);
    if (texture_) {
      ui::Fit fit = ui::fit_picture(frame.screen_rect(), decoded_width_, decoded_height_, 0);
      state_->preview_shift.store(program::preview_shift_in_room(room, decoded_width_, decoded_height_, 0));
      frame.painter().image_quad(texture_, ui::turned_corners(fit.rect, 0));
    }
    ++frames_;
    if (stream_done_ && !hidden_since_) {
      resident_mb_ = resident_megabytes();
      frame.hide();
      hidden_since_ = Clock::now();
    }
    // The waiting screen's cadence, once the stream is over: it would run all day in the tray if
    // the loop drew while hidden. The showing screen asks for no frames of its own.
    if (stream_done_) frame.request_repaint_after(std::chrono::milliseconds(33));
  }

  void after_present() override {
    auto now = Clock::now();
    render_ms_.push_back(ms(now - frame_start_));
    if (uploaded_seq_ == 0) return;
    std::lock_guard lock(record_.mutex);
    auto found = record_.frame_of_seq.find(uploaded_seq_);
    if (found == record_.frame_of_seq.end()) return;
    presented_.push_back(found->second);
    latency_ms_.push_back(ms(now - record_.sent[found->second]));
  }

  void while_hidden() override {
    if (hidden_since_ && Clock::now() - *hidden_since_ > HIDDEN_FOR) done_ = true;
  }
  bool done() const { return done_; }

  void on_exit() override {
    std::lock_guard lock(record_.mutex);
    std::vector<bool> shown(FRAMES);
    for (auto frame : presented_) shown[frame] = true;
    auto never = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), false));
    double decode = percentile(record_.decode_ms, 0.5), convert = percentile(record_.convert_ms, 0.5);
    double render = percentile(render_ms_, 0.5), latency = percentile(latency_ms_, 0.5);
    double budget = decode + convert + render;
    std::printf("pacing: %u x %u at 60 fps, %u messages, a %.0f x %.0f point window\n", WIDTH, HEIGHT, FRAMES,
                WINDOW_WIDTH, WINDOW_HEIGHT);
    std::printf("  pictures uploaded by downscale factor:");
    for (auto [factor, count] : shifts_) std::printf(" 1/%u: %llu", factor, static_cast<unsigned long long>(count));
    std::printf("\n");
    std::printf("  decoded %llu, published %zu, presented %zu, never shown %zu (%.1f %%)\n",
                static_cast<unsigned long long>(record_.decoded), record_.frame_of_seq.size(), presented_.size(), never,
                100.0 * static_cast<double>(never) / FRAMES);
    std::printf("  frames drawn while the stream ran %llu\n", static_cast<unsigned long long>(frames_streaming_));
    std::printf("  message -> presented  p50 %.1f ms  p99 %.1f ms\n", latency, percentile(latency_ms_, 0.99));
    std::printf("  decode p50 %.1f ms, convert p50 %.1f ms, render p50 %.1f ms: sum %.1f ms\n", decode, convert,
                render, budget);
    std::printf("  p50 latency / (decode + convert + render) = %.2f (goal <= 1.2)\n",
                budget > 0 ? latency / budget : 0);
    double cpu_ms = 1000.0 * static_cast<double>(record_.cpu_at_last - record_.cpu_at_first) / CLOCKS_PER_SEC;
    std::printf("  CPU per displayed picture %.2f ms (the whole process, first message to last)\n",
                presented_.empty() ? 0 : cpu_ms / static_cast<double>(presented_.size()));
    std::printf("  resident memory at the stream's end %.0f MB\n", resident_mb_);
    std::printf("  frames drawn while hidden for %lld s: %llu (goal 0)\n",
                static_cast<long long>(HIDDEN_FOR.count()), static_cast<unsigned long long>(frames_while_hidden_));
  }

  std::vector<double> latency_ms_, render_ms_;
  std::vector<std::uint64_t> presented_;
  std::uint64_t frames_ = 0, frames_while_hidden_ = 0, frames_streaming_ = 0;
  double resident_mb_ = 0;

 private:
  program::SharedStateHandle state_;
  Record& record_;
  std::atomic<bool>& stream_done_;
  shell::Texture texture_;
  std::uint64_t shown_seq_ = 0, uploaded_seq_ = 0;
  std::uint32_t decoded_width_ = 0, decoded_height_ = 0;
  std::map<std::uint32_t, std::uint64_t> shifts_;
  Clock::time_point frame_start_;
  std::optional<Clock::time_point> hidden_since_;
  bool done_ = false;
};

std::vector<std::vector<std::uint8_t>> encode_stream() {
  os::H264EncoderSettings settings{WIDTH, HEIGHT, 60, 8'000'000, 60};
  auto encoder = os::H264EncoderTransform::create(settings);
  std::vector<std::vector<std::uint8_t>> units;
  if (!encoder) return units;
  for (std::uint32_t i = 0; i < FRAMES; ++i) {
    if (!(*encoder)->process_input(link::test_pattern(i, WIDTH, HEIGHT), std::int64_t{i} * 166'666, 166'666)) break;
    while (auto sample = (*encoder)->process_output()) {
      if (!*sample) break;
      units.push_back(std::move((*sample)->bytes));
    }
  }
  return units;
}

int run_bench(int argc, char** argv) {
  log::init(std::nullopt, std::string("never"));
  if (argc > 1 && std::sscanf(argv[1], "%ux%u", &WIDTH, &HEIGHT) != 2) {
    std::printf("usage: pacing_bench [WIDTHxHEIGHT [messages [stream file]]]\n");
    return 2;
  }
  if (argc > 2) FRAMES = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[2])));
  std::printf("encoding %u frames of %u x %u ...\n", FRAMES, WIDTH, HEIGHT);
  auto units = encode_stream();
  if (units.size() != FRAMES) {
    std::printf("the encoder gave %zu of %u frames\n", units.size(), FRAMES);
    return 1;
  }
  if (argc > 3) {
    std::ofstream file(argv[3], std::ios::binary);
    for (const auto& unit : units) file.write(reinterpret_cast<const char*>(unit.data()), std::streamsize(unit.size()));
  }
  auto state = std::make_shared<program::SharedState>();
  state->code.set("1234");
  Record record;
  link::SessionConfig config;
  config.media.new_decoder = [&record]() -> Result<std::unique_ptr<media::VideoDecoder>> {
    auto decoder = media::new_video_decoder();
    if (!decoder) return std::unexpected(decoder.error());
    return std::make_unique<TimedDecoder>(std::move(*decoder), record);
  };

  auto listener = os::Listener::bind("127.0.0.1", 0);
  if (!listener) return 1;
  std::atomic<bool> stream_done{false};
  std::thread pc([&] {
    auto accepted = listener->accept();
    // The frames that arrive are the measure; how the session ended is not.
    if (accepted) (void)link::handle_connection(std::move(*accepted), state, config);
  });
  std::thread phone;
  PacingApp* app_seen = nullptr;
  shell::WindowOptions options{"pacing bench", WINDOW_WIDTH, WINDOW_HEIGHT, 0, 0, std::nullopt, true};
  auto create = [&](shell::CreationContext& context) -> Result<std::unique_ptr<shell::App>> {
    state->ui_context.set(context.repaint);
    auto app = std::make_unique<PacingApp>(state, record, stream_done);
    app_seen = app.get();
    phone = std::thread([&, repaint = context.repaint] {
      auto socket = os::connect_tcp("127.0.0.1", listener->local_port());
      if (!socket) return;
      (void)socket->set_no_delay(true);  // without it the latencies only read higher
      if (!link::send_hello(*socket, link::Hello{"Test sender", "1234"})) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window settles
      auto next = Clock::now();
      for (std::uint32_t i = 0; i < FRAMES; ++i) {
        std::this_thread::sleep_until(next);
        next += FRAME_INTERVAL;
        {
          std::lock_guard lock(record.mutex);
          record.sent[i] = Clock::now();
          if (i == 0) record.cpu_at_first = std::clock();
        }
        if (!link::write_message(*socket, link::Message{link::Message::Video{i, units[i]}})) break;
      }
      (void)link::write_message(*socket, link::Message{link::Message::End{}});  // the PC may have closed already
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      {
        std::lock_guard lock(record.mutex);
        record.cpu_at_last = std::clock();
      }
      stream_done = true;
      repaint->request();
      // Wakes the hidden loop now and then, as the connection and tray threads would.
      while (!app_seen->done()) {
        repaint->request();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      repaint->show_and_raise();
    });
    return app;
  };
  auto outcome = shell::run("pacing-bench", options, create);
  (void)outcome;  // the window's own end is not what the bench measures
  phone.join();
  pc.join();
  return 0;
}

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) { return orvelle::run_bench(argc, argv); }
