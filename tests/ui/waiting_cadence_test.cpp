// The waiting screen's own repaints in the real window under Xvfb: frames only while an
// animation is drawn, twice a second for the floating card, none for a still screen.
// A loaded machine draws fewer frames, never more: the still phase bounds its frames by a
// count that no length of time raises, the pulsing phase lasts until it has drawn its frames
// however long those take, and the card's pace is what each of its frames asks for.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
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
  // What the floating card's frames asked for: the soonest delayed repaint, immediate ones.
  std::atomic<std::int64_t> card_soonest_ms{std::numeric_limits<std::int64_t>::max()};
  std::atomic<int> card_at_once{0};
};

// The window's frame, passed through, with the screen's own repaint requests noted.
class NotedFrame final : public shell::Frame {
 public:
  explicit NotedFrame(shell::Frame& inner) : inner_(inner) {}
  std::optional<std::chrono::milliseconds> soonest;  // of the delayed repaints asked for
  int at_once = 0;                                   // repaints asked for at once

  void request_repaint() override {
    ++at_once;
    inner_.request_repaint();
  }
  void request_repaint_after(std::chrono::milliseconds delay) override {
    soonest = soonest ? std::min(*soonest, delay) : delay;
    inner_.request_repaint_after(delay);
  }

  double time() const override { return inner_.time(); }
  void set_fixed_clock(bool fixed) override { inner_.set_fixed_clock(fixed); }
  std::uint64_t frame_number() const override { return inner_.frame_number(); }
  float animate_bool(std::string_view id, bool target, double seconds) override {
    return inner_.animate_bool(id, target, seconds);
  }
  shell::Rect screen_rect() const override { return inner_.screen_rect(); }
  float pixels_per_point() const override { return inner_.pixels_per_point(); }
  const std::vector<shell::InputEvent>& events() const override { return inner_.events(); }
  std::optional<shell::Vec2> pointer() const override { return inner_.pointer(); }
  bool focused() const override { return inner_.focused(); }
  bool key_pressed(shell::Key key) const override { return inner_.key_pressed(key); }
  shell::Response interact(std::string_view id, shell::Rect rect) override { return inner_.interact(id, rect); }
  bool hovered(shell::Rect rect) const override { return inner_.hovered(rect); }
  void set_cursor(shell::Cursor cursor) override { inner_.set_cursor(cursor); }
  shell::Painter painter() override { return inner_.painter(); }
  shell::Painter foreground() override { return inner_.foreground(); }
  shell::TextEditResponse text_edit(std::string_view id, shell::Rect rect, std::string& text, shell::FontId font,
                                    std::string_view hint, bool keyboard) override {
    return inner_.text_edit(id, rect, text, font, hint, keyboard);
  }
  void set_style(const shell::ToolkitStyle& style) override { inner_.set_style(style); }
  void set_fonts(const shell::FontDefinitions& definitions) override { inner_.set_fonts(definitions); }
  const shell::FontDefinitions& fonts() const override { return inner_.fonts(); }
  shell::Texture load_texture(std::string_view name, const shell::ImageView& image,
                              shell::TextureFilter filter) override {
    return inner_.load_texture(name, image, filter);
  }
  bool close_requested() const override { return inner_.close_requested(); }
  void cancel_close() override { inner_.cancel_close(); }
  void close() override { inner_.close(); }
  void show() override { inner_.show(); }
  void hide() override { inner_.hide(); }
  bool visible() const override { return inner_.visible(); }
  void focus() override { inner_.focus(); }
  void set_fullscreen(bool on) override { inner_.set_fullscreen(on); }
  void set_always_on_top(bool on) override { inner_.set_always_on_top(on); }
  void set_inner_size(shell::Vec2 size) override { inner_.set_inner_size(size); }
  void set_min_inner_size(shell::Vec2 size) override { inner_.set_min_inner_size(size); }
  void screenshot(std::any user_data) override { inner_.screenshot(std::move(user_data)); }
  void copy_text(std::string text) override { inner_.copy_text(std::move(text)); }

 private:
  shell::Frame& inner_;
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
            if ((counts.frames[p] >= frames && lasted >= at_least) || lasted > HANG) return;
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
        until(FLOATING_CARD, 2, CARD_TIME);
        next(DONE);
      });
    }
    frame.painter().rect_filled(frame.screen_rect(), 0, shell::BLACK);
    NotedFrame noted(frame);
    waiting_screen(app, noted, frame.screen_rect());
    if (now == FLOATING_CARD) {
      if (noted.soonest && noted.soonest->count() < counts.card_soonest_ms)
        counts.card_soonest_ms = noted.soonest->count();
      counts.card_at_once += noted.at_once;
    }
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

// Each frame of the card asks for the next one half a second on, none sooner; that such a
// request brings no frame before it is due, the window's own test holds.
TEST(WaitingRepaints, FloatingCardAsksTwiceASecond) {
  EXPECT_EQ(counts().card_soonest_ms, CARD_FRAME.count());
  EXPECT_EQ(counts().card_at_once, 0);
}

}  // namespace
}  // namespace orvelle::ui
