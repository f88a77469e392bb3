// A PC side for the end-to-end run of the real test sender: listens on port 7100 (inside a
// private network namespace), decodes into the shared state, and checks every picture it
// sees until a session that showed pictures has ended. Exit status 0 when all held.
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <string>
#include <thread>

#include "orvelle/log.h"
#include "orvelle/media/picture.h"
#include "orvelle/link/phone_sender.h"
#include "orvelle/program/screenshot.h"
#include "orvelle/link/server.h"
#include "orvelle/link/session_media.h"
#include "orvelle/media/decoder.h"

namespace orvelle {
namespace {

constexpr int TOLERANCE = 24;

// The colour the sender's pattern has at (x, y) in frame i, through the same conversion.
std::array<int, 3> pattern_colour(std::uint64_t frame, std::uint32_t x, std::uint32_t y) {
  bool on_bar = (x + frame * 12) % link::TEST_WIDTH < 80;
  auto luma = static_cast<std::uint8_t>(on_bar ? 235 : ((x + y) / 10 + 16) % 256);
  media::Nv12Picture pixel{{luma, luma, link::TEST_PATTERN_U, link::TEST_PATTERN_V}, 1, 1, 2, 1};
  auto image = media::nv12_to_rgba(pixel, 0);
  return {image->rgba[0], image->rgba[1], image->rgba[2]};
}

// Frames that may pass unshown between two pictures while the PC catches up.
constexpr std::uint64_t MAX_SKIPPED = 60;

// With a save folder the program's own media run: a recording is requested and a
// screenshot is waiting before the phone connects.
int run(const std::string& code, const std::optional<std::filesystem::path>& save_folder) {
  log::init(std::nullopt, std::string("never"));
  auto state = std::make_shared<program::SharedState>();
  state->code.set(code);
  link::ListenConfig config;
  config.session.media.new_decoder = media::new_video_decoder;
  if (save_folder) {
    config = link::program_listen_config();
    state->recorder.with([&](program::Recorder& recorder) {
      recorder.dir = *save_folder;
      recorder.record_requested = true;
    });
    state->screenshot_request.set(*save_folder);
  }

  bool started = false;
  link::ListenStart listening = link::start_listening(started, state, config);
  if (listening.port == 0) return 2;

  std::vector<std::string> faults;
  std::uint64_t first = 0, last = 0, pictures = 0;
  bool showed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    bool connected = state->device_name.get().has_value();
    if (showed && !connected) break;
    // Copy a picture only when it is new: the session waits on this lock to publish.
    std::optional<program::PreviewFrame> frame;
    state->frame.with([&](const std::optional<program::PreviewFrame>& stored) {
      if (stored && stored->seq != last) frame = stored;
    });
    if (frame) {
      showed = true;
      ++pictures;
      if (first == 0) first = frame->seq;
      if (frame->seq < last) faults.push_back(fmt::format("seq went back from {} to {}", last, frame->seq));
      last = frame->seq;
      if (frame->width != link::TEST_WIDTH || frame->height != link::TEST_HEIGHT ||
          frame->image_width != link::TEST_WIDTH || frame->image_height != link::TEST_HEIGHT ||
          frame->rgba.size() != std::size_t{link::TEST_WIDTH} * link::TEST_HEIGHT * 4) {
        faults.push_back(fmt::format("picture {} is {} x {}", frame->seq, frame->width, frame->height));
        continue;
      }
      // Picture seq shows frame seq - 1 or, where outdated pictures were skipped unshown, a
      // later one: the first frame from there whose bar and ramp it shows.
      auto faults_for = [&](std::uint64_t index) {
        std::vector<std::string> found;
        auto bar = static_cast<std::uint32_t>((link::TEST_WIDTH - index * 12 % link::TEST_WIDTH) % link::TEST_WIDTH);
        for (auto [x, y] : {std::pair{(bar + 40) % link::TEST_WIDTH, 360u}, {(bar + 640) % link::TEST_WIDTH, 100u},
                            {(bar + 300) % link::TEST_WIDTH, 600u}}) {
          auto want = pattern_colour(index, x, y);
          std::size_t at = (std::size_t{y} * link::TEST_WIDTH + x) * 4;
          for (int c = 0; c < 3; ++c) {
            if (std::abs(frame->rgba[at + c] - want[c]) > TOLERANCE) {
              found.push_back(fmt::format("picture {} at {},{} channel {}: {} for {}", frame->seq, x, y, c,
                                          frame->rgba[at + c], want[c]));
            }
          }
        }
        return found;
      };
      std::vector<std::string> own = faults_for(frame->seq - 1);
      bool later = false;
      for (std::uint64_t skipped = 1; !own.empty() && !later && skipped < MAX_SKIPPED; ++skipped)
        later = faults_for(frame->seq - 1 + skipped).empty();
      if (!later) faults.insert(faults.end(), own.begin(), own.end());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!showed) faults.push_back("no picture was shown");
  if (save_folder) {
    if (!program::wait_for_screenshots(*state, std::chrono::seconds(10))) {
      faults.push_back("the screenshot did not finish");
    }
    auto status = state->save_status.get();
    if (!status) faults.push_back("no save status");
  }
  if (first != 1) faults.push_back(fmt::format("first picture has seq {}", first));
  std::printf("probe: seq %llu to %llu, %llu pictures seen, %zu faults\n",
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
              static_cast<unsigned long long>(pictures), faults.size());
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
