// The waiting screen's own repaints in the real window under Xvfb: frames only while an
// animation is drawn, twice a second for the floating card, none for a still screen.
// Real time: the phases are counted by the wall clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "orvelle/ui/app.h"
#include "orvelle/ui/waiting.h"

namespace orvelle::gui {
namespace {

using namespace std::chrono_literals;

enum Phase { STILL, STATUS_LINE, FLOATING_CARD, DONE, PHASES };

struct Host final : shell::App {
  gui::App app;
  std::shared_ptr<Repaint> repaint;
  std::atomic<int> phase{STILL};
  std::array<int, PHASES>& frames;
  explicit Host(std::array<int, PHASES>& counts) : frames(counts) {}
  std::thread driver;

  void frame_update(shell::Frame& frame) override {
    int now = phase.load();
    ++frames[static_cast<std::size_t>(now)];
    if (now == DONE) {
      frame.close();
      return;
    }
    if (!driver.joinable()) {
      // Each phase lasts 1.5 s; the driver changes the shared state and wakes the window.
      driver = std::thread([this] {
        auto& shared = *app.shared;
        auto next = [this](Phase p) {
          phase.store(p);
          repaint->request();
        };
        std::this_thread::sleep_for(1500ms);
        shared.notice.set(std::nullopt);
        next(STATUS_LINE);
        std::this_thread::sleep_for(1500ms);
        shared.firewall_blocked.store(true);  // the banner replaces the pulsing status line
        set_notice(shared, {Notice::Kind::Lost, "Ana’s iPhone"});
        next(FLOATING_CARD);
        std::this_thread::sleep_for(1500ms);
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
const std::array<int, PHASES>& frames_per_phase() {
  static const std::array<int, PHASES> frames = [] {
    std::array<int, PHASES> counts{};
    shell::WindowOptions options{"waiting cadence", 900, 640, 0, 0, std::nullopt, true};
    auto outcome =
        shell::run("orvelle-test", options, [&counts](shell::CreationContext& context) -> Result<std::unique_ptr<shell::App>> {
          auto made = std::make_unique<Host>(counts);
          made->repaint = context.repaint;
          made->app.shared = std::make_shared<SharedState>();
          made->app.shared->code.set("1234");
          // A notice shown until cleared, in a top card: nothing on the screen moves.
          set_notice(*made->app.shared, {Notice::Kind::ListenFailed, {}});
          return made;
        });
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    return counts;
  }();
  return frames;
}

TEST(WaitingRepaints, StillScreenAsksForNoFrames) {
  // Start-up takes a few frames; after that a still screen asks for none.
  EXPECT_LE(frames_per_phase()[STILL], 8);
}

TEST(WaitingRepaints, PulsingStatusLineAsksForFrames) {
  // 33 ms while the status line pulses: about 45 frames in 1.5 s.
  EXPECT_GE(frames_per_phase()[STATUS_LINE], 20);
}

TEST(WaitingRepaints, FloatingCardIsRedrawnWhileShown) { EXPECT_GE(frames_per_phase()[FLOATING_CARD], 2); }

// A delayed repaint asked for during a frame must not turn into frames at the full rate.
TEST(WaitingRepaints, FloatingCardAsksTwiceASecond) {
  // 500 ms for the floating card: about 3 frames in 1.5 s.
  EXPECT_LE(frames_per_phase()[FLOATING_CARD], 8);
}

}  // namespace
}  // namespace orvelle::gui
