// The waiting screen's own repaints in the real window under Xvfb: frames only while an
// animation is drawn, twice a second for the floating card, none for a still screen.
// A loaded machine draws fewer frames, never more: the still and floating phases bound the
// frames from above by the time they lasted, and the pulsing phase lasts until it has drawn
// its frames, however long those take.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "orvelle/ui/app.h"
#include "orvelle/ui/waiting.h"

namespace orvelle::ui {
namespace {

using namespace std::chrono_literals;

enum Phase { STILL, STATUS_LINE, FLOATING_CARD, DONE, PHASES };

constexpr auto STILL_TIME = 1500ms;
constexpr int PULSE_FRAMES = 20;    // about 45 in 1.5 s at 33 ms a frame
constexpr auto CARD_TIME = 1500ms;  // about 3 frames at 500 ms a frame
constexpr auto CARD_FRAME = 500ms;
constexpr auto HANG = 60s;          // a phase that gets no frames at all

struct Counts {
  std::array<std::atomic<int>, PHASES> frames{};
  std::atomic<std::int64_t> card_ms{0};  // how long the floating card phase lasted
};

struct Host final : shell::App {
  ui::App app;
  std::shared_ptr<Repaint> repaint;
  std::atomic<int> phase{STILL};
  Counts& counts;
  explicit Host(Counts& c) : counts(c) {}
  std::thread driver;

  void frame_update(shell::Frame& frame) override {
    int now = phase.load();
    ++counts.frames[static_cast<std::size_t>(now)];
    if (now == DONE) {
      frame.close();
      return;
    }
    if (!driver.joinable()) {
      // The driver changes the shared state, wakes the window once, and watches the frames.
      driver = std::thread([this] {
        auto& shared = *app.shared;
        auto next = [this](Phase p) {
          phase.store(p);
          repaint->request();
        };
        auto until = [this](Phase p, int frames, std::chrono::milliseconds at_least) {
          auto start = std::chrono::steady_clock::now();
          while (true) {
            auto lasted = std::chrono::steady_clock::now() - start;
            if ((counts.frames[p] >= frames && lasted >= at_least) || lasted > HANG) return lasted;
            std::this_thread::sleep_for(10ms);
          }
        };
        until(STILL, 0, STILL_TIME);
        shared.notice.set(std::nullopt);
        next(STATUS_LINE);
        until(STATUS_LINE, PULSE_FRAMES, 0ms);
        shared.firewall_blocked.store(true);  // the banner replaces the pulsing status line
        program::set_notice(shared, {program::Notice::Kind::Lost, "Ana’s iPhone"});
        next(FLOATING_CARD);
        auto lasted = until(FLOATING_CARD, 2, CARD_TIME);
        counts.card_ms = std::chrono::duration_cast<std::chrono::milliseconds>(lasted).count();
        next(DONE);
      });
    }
    frame.painter().rect_filled(frame.screen_rect(), 0, shell::BLACK);
    waiting_screen(app, frame, frame.screen_rect());
  }
  void on_exit() override {
    if (driver.joinable()) driver.join();
  }
};

// One real run through the three phases, shared by the tests below.
const Counts& counts() {
  static Counts counts;
  static const bool ran = [] {
    shell::WindowOptions options{"waiting cadence", 900, 640, 0, 0, std::nullopt, true};
    auto outcome =
        shell::run("orvelle-test", options, [](shell::CreationContext& context) -> Result<std::unique_ptr<shell::App>> {
          auto made = std::make_unique<Host>(counts);
          made->repaint = context.repaint;
          made->app.shared = std::make_shared<program::SharedState>();
          made->app.shared->code.set("1234");
          // A notice shown until cleared, in a top card: nothing on the screen moves.
          program::set_notice(*made->app.shared, {program::Notice::Kind::ListenFailed, {}});
          return made;
        });
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    return true;
  }();
  (void)ran;
  return counts;
}

TEST(WaitingRepaints, StillScreenAsksForNoFrames) {
  // Start-up takes a few frames; after that a still screen asks for none.
  EXPECT_LE(counts().frames[STILL], 8);
}

TEST(WaitingRepaints, PulsingStatusLineAsksForFrames) { EXPECT_GE(counts().frames[STATUS_LINE], PULSE_FRAMES); }

TEST(WaitingRepaints, FloatingCardIsRedrawnWhileShown) { EXPECT_GE(counts().frames[FLOATING_CARD], 2); }

// A delayed repaint asked for during a frame must not turn into frames at the full rate.
TEST(WaitingRepaints, FloatingCardAsksTwiceASecond) {
  // One frame each 500 ms of the phase, and a few more for the change of screen.
  EXPECT_LE(counts().frames[FLOATING_CARD], 5 + counts().card_ms / CARD_FRAME.count()) << counts().card_ms << " ms";
}

}  // namespace
}  // namespace orvelle::ui
