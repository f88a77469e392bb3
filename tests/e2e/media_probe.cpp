// A PC side for the end-to-end run of the real test sender: listens on port 7100 (inside a
// private network namespace), decodes into the shared state, and checks every picture the
// decoder yields until a session that showed pictures has ended. Prints how many it decoded,
// for the caller to compare with what was sent. Exit status 0 when all held.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <fmt/format.h>
#include <string>
#include <thread>

#include "orvelle/log.h"
#include "orvelle/media/picture.h"
#include "orvelle/link/test_sender.h"
#include "orvelle/program/screenshot.h"
#include "orvelle/link/server.h"
#include "orvelle/link/session_media.h"
#include "orvelle/link/video_decoder.h"

namespace orvelle {
namespace {

constexpr int TOLERANCE = 24;

// The colour the sender's pattern has at (x, y) in frame i, through the same conversion.
std::array<int, 3> pattern_colour(std::uint64_t frame, std::uint32_t x, std::uint32_t y) {
  bool on_bar = (x + frame * 12) % TEST_WIDTH < 80;
  auto luma = static_cast<std::uint8_t>(on_bar ? 235 : ((x + y) / 10 + 16) % 256);
  Nv12Picture pixel{{luma, luma, TEST_PATTERN_U, TEST_PATTERN_V}, 1, 1, 2, 1};
  auto image = nv12_to_rgba(pixel, 0);
  return {image->rgba[0], image->rgba[1], image->rgba[2]};
}

// Faults in picture `seq` (1 for the first, showing frame 0): its size and three points of
// its bar and its ramp.
void check_picture(std::uint64_t seq, std::uint32_t width, std::uint32_t height, const RgbaImage& image,
                   std::vector<std::string>& faults) {
  if (width != TEST_WIDTH || height != TEST_HEIGHT || image.width != TEST_WIDTH || image.height != TEST_HEIGHT ||
      image.rgba.size() != std::size_t{TEST_WIDTH} * TEST_HEIGHT * 4) {
    faults.push_back(fmt::format("picture {} is {} x {}", seq, width, height));
    return;
  }
  std::uint64_t index = seq - 1;
  auto bar = static_cast<std::uint32_t>((TEST_WIDTH - index * 12 % TEST_WIDTH) % TEST_WIDTH);
  for (auto [x, y] : {std::pair{(bar + 40) % TEST_WIDTH, 360u}, {(bar + 640) % TEST_WIDTH, 100u},
                      {(bar + 300) % TEST_WIDTH, 600u}}) {
    auto want = pattern_colour(index, x, y);
    std::size_t at = (std::size_t{y} * TEST_WIDTH + x) * 4;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(image.rgba[at + c] - want[c]) > TOLERANCE) {
        faults.push_back(
            fmt::format("picture {} at {},{} channel {}: {} for {}", seq, x, y, c, image.rgba[at + c], want[c]));
      }
    }
  }
}

// What the session's decoders produced, all sessions together.
struct Tally {
  std::mutex mutex;
  std::uint64_t decoded = 0;
  std::uint64_t checked = 0;
  std::vector<std::string> faults;
};

// The program's decoder, with every picture it yields checked where the session converts it
// anyway: the shown picture only keeps the newest, and a slow machine skips some of those.
class CheckingDecoder : public VideoDecoder {
 public:
  CheckingDecoder(std::unique_ptr<VideoDecoder> inner, std::shared_ptr<Tally> tally)
      : inner_(std::move(inner)), tally_(std::move(tally)) {}

  Result<bool> decode(std::span<const std::uint8_t> access_unit, std::int64_t time_100ns) override {
    auto decoded = inner_->decode(access_unit, time_100ns);
    if (decoded && *decoded) {
      std::lock_guard lock(tally_->mutex);
      unchecked_seq_ = ++tally_->decoded;
    }
    return decoded;
  }

  std::pair<std::uint32_t, std::uint32_t> picture_size() const override { return inner_->picture_size(); }

  RgbaImage to_rgba(std::uint32_t shift) const override {
    RgbaImage image = inner_->to_rgba(shift);
    if (unchecked_seq_ != 0 && shift == 0) {
      auto [width, height] = inner_->picture_size();
      std::lock_guard lock(tally_->mutex);
      check_picture(unchecked_seq_, width, height, image, tally_->faults);
      ++tally_->checked;
      unchecked_seq_ = 0;
    }
    return image;
  }

 private:
  std::unique_ptr<VideoDecoder> inner_;
  std::shared_ptr<Tally> tally_;
  mutable std::uint64_t unchecked_seq_ = 0;
};

// With a save folder the program's own media run: a recording is requested and a
// screenshot is waiting before the phone connects.
int run(const std::string& code, const std::optional<std::filesystem::path>& save_folder) {
  log::init(std::nullopt, std::string("never"));
  auto state = std::make_shared<SharedState>();
  state->code.set(code);
  ListenConfig config;
  if (save_folder) {
    config = program_listen_config();
    state->recorder.with([&](Recorder& recorder) {
      recorder.dir = *save_folder;
      recorder.record_requested = true;
    });
    state->screenshot_request.set(*save_folder);
  }
  auto tally = std::make_shared<Tally>();
  config.session.media.new_decoder = [tally]() -> Result<std::unique_ptr<VideoDecoder>> {
    auto inner = new_video_decoder();
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::make_unique<CheckingDecoder>(std::move(*inner), tally);
  };
  bool started = false;
  ListenStart listening = start_listening(started, state, config);
  if (listening.port == 0) return 2;

  // The shown picture, polled as the window would: never older than the last one seen.
  std::vector<std::string> faults;
  std::uint64_t first = 0, last = 0;
  bool showed = false;
  // Only a hang: a session that never starts or never ends.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    bool connected = state->device_name.get().has_value();
    if (showed && !connected) break;
    std::optional<std::uint64_t> seq;
    state->frame.with([&](const std::optional<PreviewFrame>& stored) {
      if (stored && stored->seq != last) seq = stored->seq;
    });
    if (seq) {
      showed = true;
      if (first == 0) first = *seq;
      if (*seq < last) faults.push_back(fmt::format("seq went back from {} to {}", last, *seq));
      last = *seq;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!showed) faults.push_back("no picture was shown");
  if (save_folder) {
    if (!wait_for_screenshots(*state, std::chrono::seconds(60))) faults.push_back("the screenshot did not finish");
    auto status = state->save_status.get();
    if (!status) faults.push_back("no save status");
  }
  std::lock_guard lock(tally->mutex);
  if (last != tally->decoded) faults.push_back(fmt::format("last shown picture {} of {}", last, tally->decoded));
  if (tally->checked != tally->decoded) {
    faults.push_back(fmt::format("{} of {} pictures converted", tally->checked, tally->decoded));
  }
  faults.insert(faults.begin(), tally->faults.begin(), tally->faults.end());
  std::printf("probe: %llu pictures decoded, seq %llu to %llu shown, %zu faults\n",
              static_cast<unsigned long long>(tally->decoded), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(last), faults.size());
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) std::printf("fault: %s\n", faults[i].c_str());
  std::fflush(stdout);
  log::flush();
  return faults.empty() ? 0 : 1;
}

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: media_probe CODE [SAVE_FOLDER]\n", stderr);
    return 2;
  }
  std::optional<std::filesystem::path> folder;
  if (argc == 3) folder = argv[2];
  return orvelle::run(argv[1], folder);
}
