// The real window under Xvfb: drawing in premultiplied colours, clipping, turned textures,
// hit testing, the text editor and screenshots, driven by input injected through the
// raw-input hook; and, with the display at 1.5 pixels per point, points on whole pixels and
// the real pointer in points. Run through xvfb-run.
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <iterator>
#include <thread>

#include "orvelle/os/process.h"
#include "orvelle/shell/shell.h"

namespace orvelle::shell {

// Found by the test framework next to Vec2.
void PrintTo(Vec2 v, std::ostream* out) { *out << "(" << v.x << ", " << v.y << ")"; }

namespace {

constexpr Color BACKGROUND = Color::rgb(10, 20, 30);
constexpr Color RED = Color::rgb(220, 0, 0);

struct Pixel {
  int r, g, b;
};

Pixel at(const ScreenshotEvent& shot, int x, int y) {
  const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4];
  return {p[0], p[1], p[2]};
}

void expect_near(Pixel got, Pixel want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 3) << what;
  EXPECT_NEAR(got.g, want.g, 3) << what;
  EXPECT_NEAR(got.b, want.b, 3) << what;
}

// One scripted run: the frame number decides what is injected and asked for.
class ScriptedApp final : public App {
 public:
  std::optional<ScreenshotEvent> shot;
  std::string field_text;
  bool field_lost_focus = false;
  int back_clicks = 0, front_clicks = 0;
  bool exited = false;
  std::uint64_t frames = 0;

  void inject_qa_input(Frame&, RawInput& raw) override {
    // The window's own input is replaced; delivered screenshots stay.
    std::erase_if(raw.events, [](const InputEvent& e) { return !std::holds_alternative<ScreenshotEvent>(e); });
    raw.focused = true;
    auto add = [&raw](std::initializer_list<InputEvent> events) {
      raw.events.insert(raw.events.end(), events.begin(), events.end());
    };
    switch (frames + 1) {  // the frame about to be drawn
      case 3:
        add({PointerMovedEvent{{450, 450}}, PointerButtonEvent{{450, 450}, PointerButton::Primary, true, {}}});
        break;
      case 4: add({PointerButtonEvent{{450, 450}, PointerButton::Primary, false, {}}}); break;
      case 6:
        add({PointerMovedEvent{{120, 420}}, PointerButtonEvent{{120, 420}, PointerButton::Primary, true, {}}});
        break;
      case 7: add({PointerButtonEvent{{120, 420}, PointerButton::Primary, false, {}}}); break;
      case 9: add({TextEvent{"abc"}}); break;
      case 11: add({KeyEvent{Key::Enter, true, false, {}}}); break;
      case 12: add({KeyEvent{Key::Enter, false, false, {}}}); break;
      default: break;
    }
  }

  void frame_update(Frame& frame) override {
    ++frames;
    for (auto& e : frame.events())
      if (auto* s = std::get_if<ScreenshotEvent>(&e)) shot = *s;

    auto p = frame.painter();
    p.rect_filled(frame.screen_rect(), 0, BACKGROUND);
    // Half-transparent white, premultiplied: drawn over the background as 50 % white.
    p.rect_filled({{100, 100}, {200, 200}}, 0, Color::from_unmultiplied(255, 255, 255, 128));
    {
      auto clip = p.clip({{300, 100}, {350, 150}});
      p.rect_filled({{300, 100}, {400, 200}}, 0, RED);
    }
    if (!texture_) {
      // Top-left red, top-right green, bottom-right blue, bottom-left white.
      const std::uint8_t px[] = {255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255};
      texture_ = frame.load_texture("test", {2, 2, px, false}, TextureFilter::Nearest);
    }
    // A quarter turn clockwise: the texture's top-left lands at the screen's top-right.
    p.image_quad(texture_, {Vec2{600, 100}, Vec2{600, 200}, Vec2{500, 200}, Vec2{500, 100}});

    if (frame.interact("back", {{400, 400}, {600, 600}}).clicked) ++back_clicks;
    if (frame.interact("front", {{420, 420}, {480, 480}}).clicked) ++front_clicks;

    auto edit = frame.text_edit("field", {{100, 400}, {300, 440}}, field_text, {PROPORTIONAL, 16}, "hint", field_focus);
    field_focus = edit.has_focus;
    if (edit.lost_focus) field_lost_focus = true;

    if (frames == 14) frame.screenshot(std::string("probe"));
    if (frames >= 16 && shot) frame.close();
    if (frames > 200) frame.close();  // never hang the suite
    frame.request_repaint();
  }
  void on_exit() override { exited = true; }

 private:
  Texture texture_;
  bool field_focus = false;
};

TEST(Window, ResultsOfTheScriptedRun) {
  std::unique_ptr<ScriptedApp> keep;
  struct Forward final : App {
    ScriptedApp* inner;
    explicit Forward(ScriptedApp* a) : inner(a) {}
    void inject_qa_input(Frame& f, RawInput& r) override { inner->inject_qa_input(f, r); }
    void frame_update(Frame& f) override { inner->frame_update(f); }
    void on_exit() override { inner->on_exit(); }
  };
  keep = std::make_unique<ScriptedApp>();
  WindowOptions options{"shell test", 800, 600, 400, 300, std::nullopt, true};
  auto outcome = run("shell-test", options, [&keep](CreationContext& context) -> Result<std::unique_ptr<App>> {
    context.frame->set_fixed_clock(true);
    return std::make_unique<Forward>(keep.get());
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  ScriptedApp& app = *keep;
  EXPECT_TRUE(app.exited);
  EXPECT_EQ(app.front_clicks, 1);  // the later area wins where they overlap
  EXPECT_EQ(app.back_clicks, 0);
  EXPECT_EQ(app.field_text, "abc");
  EXPECT_TRUE(app.field_lost_focus);
  ASSERT_TRUE(app.shot);
  const auto& shot = *app.shot;
  EXPECT_EQ(std::any_cast<std::string>(shot.user_data), "probe");
  ASSERT_EQ(shot.width, 800u);
  ASSERT_EQ(shot.height, 600u);
  expect_near(at(shot, 50, 50), {10, 20, 30}, "background");
  expect_near(at(shot, 150, 150), {133, 138, 143}, "premultiplied half white over the background");
  expect_near(at(shot, 325, 125), {220, 0, 0}, "inside the clip");
  expect_near(at(shot, 375, 125), {10, 20, 30}, "clipped away");
  expect_near(at(shot, 575, 125), {255, 0, 0}, "texture top-left at the top-right");
  expect_near(at(shot, 575, 175), {0, 255, 0}, "texture top-right at the bottom-right");
  expect_near(at(shot, 525, 175), {0, 0, 255}, "texture bottom-right at the bottom-left");
  expect_near(at(shot, 525, 125), {255, 255, 255}, "texture bottom-left at the top-left");
}

TEST(Window, ARepaintFromAnotherThreadWakesTheIdleLoop) {
  struct Seen {
    std::atomic<int> frames{0};
    int frames_when_asked = -1;
  };
  struct Idle final : App {
    Seen& seen;
    std::shared_ptr<Repaint> repaint;
    std::atomic<bool> asked{false};
    std::thread waker;
    explicit Idle(Seen& s) : seen(s) {}
    void frame_update(Frame& frame) override {
      if (++seen.frames == 1) {
        waker = std::thread([this, r = repaint] {
          // Time for a loop that kept drawing to show it; an idle one draws nothing meanwhile.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          seen.frames_when_asked = seen.frames.load();
          asked = true;
          r->request_after(std::chrono::milliseconds(10));
        });
      }
      // A repaint far off, asked during every frame: asking wakes the loop but asks for no frame.
      frame.request_repaint_after(std::chrono::hours(1));
      // The loop idles once its first frames are drawn: only the request brings this frame.
      if (asked) frame.close();
    }
    void on_exit() override { waker.join(); }
  };
  Seen seen;
  WindowOptions options{"shell test", 400, 300, 0, 0, std::nullopt, true};
  std::shared_ptr<Repaint> kept;
  auto outcome = run("shell-test", options, [&](CreationContext& context) -> Result<std::unique_ptr<App>> {
    auto app = std::make_unique<Idle>(seen);
    app->repaint = kept = context.repaint;
    return app;
  });
  ASSERT_TRUE(outcome);
  // A count, not a time: a loop that kept drawing fills the wait with frames however long
  // it lasts, an idle one draws its first few and then none until asked.
  EXPECT_GE(seen.frames_when_asked, 1);
  EXPECT_LE(seen.frames_when_asked, 8) << "frames were drawn while nothing asked for one";
  // A worker thread may still hold the handle after the window is gone: requests do nothing.
  kept->request();
  kept->request_after(std::chrono::milliseconds(1));
  kept->show_and_raise();
}

TEST(Window, AHiddenWindowDrawsNoFramesAndARepaintAskedMeanwhileIsDrawnOnShow) {
  struct Seen {
    int frames_while_hidden = 0, hidden_wakes = 0;
    bool drew_after_show = false;
  };
  struct Hiding final : App {
    Seen& seen;
    std::shared_ptr<Repaint> repaint;
    int frames = 0;
    std::atomic<bool> hidden{false}, shown_again{false};
    std::thread worker;
    explicit Hiding(Seen& s) : seen(s) {}
    void frame_update(Frame& frame) override {
      ++frames;
      if (hidden) ++seen.frames_while_hidden;
      if (shown_again) {
        seen.drew_after_show = frame.visible();
        frame.close();
        return;
      }
      // As the waiting screen does: another frame soon, for as long as it is drawn.
      frame.request_repaint_after(std::chrono::milliseconds(10));
      if (frames == 2) {
        frame.hide();
        hidden = true;
        worker = std::thread([this, r = repaint] {
          for (int i = 0; i < 20; ++i) {
            r->request();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          hidden = false;
          shown_again = true;
          r->show_and_raise();
        });
      }
    }
    void while_hidden() override { ++seen.hidden_wakes; }
    void on_exit() override {
      if (worker.joinable()) worker.join();
    }
  };
  Seen seen;
  WindowOptions options{"shell test", 400, 300, 0, 0, std::nullopt, true};
  auto outcome = run("shell-test", options, [&seen](CreationContext& context) -> Result<std::unique_ptr<App>> {
    auto app = std::make_unique<Hiding>(seen);
    app->repaint = context.repaint;
    return app;
  });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(seen.frames_while_hidden, 0);
  EXPECT_GE(seen.hidden_wakes, 1);  // the requests reached the app without a frame
  EXPECT_TRUE(seen.drew_after_show);
}

TEST(Window, InstalledFontsDrawAndMeasureFromTheNextFrame) {
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  ASSERT_TRUE(file) << "fonts-dejavu-core is needed";
  static const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
  struct Fonts final : App {
    int frames = 0;
    Vec2 before, after, unknown_family, proportional;
    Rect box;
    std::optional<ScreenshotEvent> shot;
    void inject_qa_input(Frame&, RawInput&) override {}
    void frame_update(Frame& frame) override {
      ++frames;
      for (auto& e : frame.events())
        if (auto* s = std::get_if<ScreenshotEvent>(&e)) shot = *s;
      auto p = frame.painter();
      p.rect_filled(frame.screen_rect(), 0, BLACK);
      FontId font{"ui-400", 40};
      if (frames == 1) {
        before = p.text_size("Wide text", font);
        auto defs = default_font_definitions();
        defs.faces["ui-400"] = FontFace{bytes};
        defs.families["ui-400"] = {"ui-400", "default"};
        frame.set_fonts(defs);
        frame.set_fonts(defs);  // equal definitions change nothing
      }
      if (frames == 3) {
        after = p.text_size("Wide text", font);
        unknown_family = p.text_size("Wide text", {"no-such-family", 40});
        proportional = p.text_size("Wide text", {PROPORTIONAL, 40});
        box = p.text({50, 50}, Align::LeftTop, "Wide text", font, WHITE);
        frame.screenshot({});
      }
      if (shot || frames > 100) frame.close();
      frame.request_repaint();
    }
  };
  auto kept = std::make_unique<Fonts>();
  Fonts* fonts = kept.get();
  struct Forward final : App {
    App* inner;
    explicit Forward(App* a) : inner(a) {}
    void frame_update(Frame& f) override { inner->frame_update(f); }
  };
  WindowOptions options{"shell test", 400, 200, 0, 0, std::nullopt, true};
  auto outcome = run("shell-test", options, [&](CreationContext&) -> Result<std::unique_ptr<App>> {
    return std::make_unique<Forward>(fonts);
  });
  ASSERT_TRUE(outcome);
  // Before the switch the family was the built-in face; afterwards it is DejaVu, and an
  // unknown family is the proportional one.
  EXPECT_NE(fonts->before.x, fonts->after.x);
  EXPECT_EQ(fonts->unknown_family.x, fonts->proportional.x);
  EXPECT_NE(fonts->unknown_family.x, fonts->after.x);
  EXPECT_NEAR(fonts->box.min.x, 50, 0.01);
  ASSERT_TRUE(fonts->shot);
  int lit = 0;
  for (int y = static_cast<int>(fonts->box.min.y); y < static_cast<int>(fonts->box.max.y); ++y)
    for (int x = static_cast<int>(fonts->box.min.x); x < static_cast<int>(fonts->box.max.x); ++x)
      if (at(*fonts->shot, x, y).r > 128) ++lit;
  EXPECT_GT(lit, 200);  // glyphs were drawn inside the measured box
}

// With the display at 1.5 pixels per point (Xft.dpi 144; the scaled entry of the suite sets
// it): the window is laid out in points and drawn on whole pixels.
TEST(ScaledWindow, PointsLandOnWholePixels) {
  const char* expected = std::getenv("ORVELLE_TEST_PIXELS_PER_POINT");
  if (!expected) GTEST_SKIP() << "for a display at 1.5 pixels per point";
  ASSERT_STREQ(expected, "1.5");
  struct Drawn final : App {
    float pixels_per_point = 0;
    Rect screen;
    std::optional<ScreenshotEvent> shot;
    int frames = 0;
    Texture texture;
    void frame_update(Frame& frame) override {
      ++frames;
      for (auto& e : frame.events())
        if (auto* s = std::get_if<ScreenshotEvent>(&e)) shot = *s;
      pixels_per_point = frame.pixels_per_point();
      screen = frame.screen_rect();
      auto p = frame.painter();
      p.rect_filled(screen, 0, BACKGROUND);
      p.line({100.3f, 50}, {100.3f, 150}, {1, WHITE});   // 150.45 px: columns 150 and 151
      p.line({20, 201}, {120, 201}, {1, WHITE});         // 301.5 px: rows 301 and 302
      p.rect_stroke({{300, 300}, {401, 401}}, 0, {1, RED});
      p.rect_stroke({{300, 450}, {401, 551}}, 0, {2, RED});
      // The same text where a point is a whole pixel (210 -> 315) and where it is not (11 -> 16.5).
      p.text({11, 11}, Align::LeftTop, "Hlx", {PROPORTIONAL, 20}, WHITE);
      p.text({210, 60}, Align::LeftTop, "Hlx", {PROPORTIONAL, 20}, WHITE);
      if (!texture) {
        // Three texels a side: a texture for a 2-point square at 1.5, which must not be resampled.
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 9; ++i) px.insert(px.end(), {static_cast<std::uint8_t>(i * 30), 0, 0, 255});
        texture = frame.load_texture("texels", {3, 3, px, false}, TextureFilter::Linear);
      }
      p.image(texture, Rect::from_min_size({500.2f, 100.2f}, {2, 2}));
      if (frames == 4) frame.screenshot({});
      if (shot || frames > 100) frame.close();
      frame.request_repaint();
    }
  };
  auto kept = std::make_unique<Drawn>();
  Drawn* drawn = kept.get();
  struct Forward final : App {
    App* inner;
    explicit Forward(App* a) : inner(a) {}
    void frame_update(Frame& f) override { inner->frame_update(f); }
  };
  WindowOptions options{"shell test", 800, 600, 400, 300, std::nullopt, true};
  auto outcome = run("shell-test", options, [&](CreationContext&) -> Result<std::unique_ptr<App>> {
    return std::make_unique<Forward>(drawn);
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_FLOAT_EQ(drawn->pixels_per_point, 1.5f);
  EXPECT_EQ(drawn->screen, (Rect{{0, 0}, {800, 600}}));
  ASSERT_TRUE(drawn->shot);
  const auto& shot = *drawn->shot;
  ASSERT_EQ(shot.width, 1200u);
  ASSERT_EQ(shot.height, 900u);
  auto lit = [&](int x, int y) { return at(shot, x, y).g > 200; };
  auto red = [&](int x, int y) { return at(shot, x, y).r > 200 && at(shot, x, y).g < 20; };
  // A one-point line is two whole pixels wide, with nothing beside it.
  EXPECT_FALSE(lit(149, 100));
  EXPECT_TRUE(lit(150, 100) && lit(151, 100));
  EXPECT_FALSE(lit(152, 100));
  expect_near(at(shot, 149, 100), {10, 20, 30}, "beside the vertical line");
  expect_near(at(shot, 152, 100), {10, 20, 30}, "beside the vertical line");
  EXPECT_TRUE(lit(100, 301) && lit(100, 302));
  expect_near(at(shot, 100, 300), {10, 20, 30}, "above the horizontal line");
  expect_near(at(shot, 100, 303), {10, 20, 30}, "below the horizontal line");
  // Outlines likewise: one point is two pixels, two points three, all inside their pixels.
  for (int x : {450, 451}) EXPECT_TRUE(red(x, 525)) << x;
  expect_near(at(shot, 449, 525), {10, 20, 30}, "outside the one-point outline");
  expect_near(at(shot, 452, 525), {10, 20, 30}, "inside the one-point outline");
  for (int y : {450, 451}) EXPECT_TRUE(red(525, y)) << y;
  int thick = 0;
  for (int x = 445; x < 460; ++x) {
    if (red(x, 750)) {
      ++thick;
    } else {
      expect_near(at(shot, x, 750), {10, 20, 30}, "beside the two-point outline");
    }
  }
  EXPECT_EQ(thick, 3);
  // The texture's texels are its pixels: 500.2 points start at pixel 750.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(at(shot, 750 + i, 150 + i).r, i * 4 * 30, 2) << i;
  // The text off the grid is drawn as the text on it, pixel for pixel, not blurred between two.
  int differing = 0, glyph_pixels = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      Pixel a = at(shot, 16 + x, 16 + y), b = at(shot, 315 + x, 90 + y);
      if (a.g > 100) ++glyph_pixels;
      if (std::abs(a.g - b.g) > 3) ++differing;
    }
  EXPECT_GT(glyph_pixels, 30);
  EXPECT_EQ(differing, 0);
}

Result<os::Captured> xdotool(std::vector<std::string> args) {
  return os::run_captured({"xdotool", std::move(args), {}}, {1 << 16, std::chrono::seconds(30)});
}

// The real pointer, moved and clicked by xdotool in screen coordinates (pixels on X11), reaches
// the frame in points.
TEST(ScaledWindow, ThePointerIsInPoints) {
  if (!std::getenv("ORVELLE_TEST_PIXELS_PER_POINT")) GTEST_SKIP() << "for a display at 1.5 pixels per point";
  struct Pointed final : App {
    std::optional<Vec2> seen;
    std::optional<Vec2> pressed_at;
    int clicks = 0, frames = 0, moved_at = 0;
    void frame_update(Frame& frame) override {
      ++frames;
      frame.painter().rect_filled(frame.screen_rect(), 0, BACKGROUND);
      for (auto& e : frame.events())
        if (auto* b = std::get_if<PointerButtonEvent>(&e); b && b->pressed) pressed_at = b->pos;
      if (frame.interact("target", {{190, 90}, {210, 110}}).clicked) ++clicks;
      if (frames == 3) {
        // The window of a server without a window manager stays where it was made, at the origin.
        auto moved = xdotool({"mousemove", "300", "150"});
        if (moved && moved->exit_code == 0) moved_at = frames;
      }
      if (moved_at && !seen && frame.pointer()) seen = frame.pointer();
      // A failed click shows as no click below.
      if (seen && frames == moved_at + 10) (void)xdotool({"click", "1"});
      if (clicks > 0 || frames > 300) frame.close();
      frame.request_repaint();
    }
  };
  auto kept = std::make_unique<Pointed>();
  Pointed* pointed = kept.get();
  struct Forward final : App {
    App* inner;
    explicit Forward(App* a) : inner(a) {}
    void frame_update(Frame& f) override { inner->frame_update(f); }
  };
  WindowOptions options{"shell test", 400, 300, 0, 0, std::nullopt, true};
  auto outcome = run("shell-test", options, [&](CreationContext&) -> Result<std::unique_ptr<App>> {
    return std::make_unique<Forward>(pointed);
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_NE(pointed->moved_at, 0) << "xdotool did not move the pointer";
  ASSERT_TRUE(pointed->seen);
  EXPECT_EQ(*pointed->seen, (Vec2{200, 100}));
  ASSERT_TRUE(pointed->pressed_at);
  EXPECT_EQ(*pointed->pressed_at, (Vec2{200, 100}));
  EXPECT_EQ(pointed->clicks, 1);
}

// 1000 x 800 points are 1500 x 1200 pixels at 1.5: more than the 1280 x 1024 screen, so a
// window asked to fit opens at what the screen has room for, in points.
TEST(ScaledWindow, AWindowTooLargeForTheScreenOpensAtTheScreensSize) {
  if (!std::getenv("ORVELLE_TEST_PIXELS_PER_POINT")) GTEST_SKIP() << "for a display at 1.5 pixels per point";
  struct Measured final : App {
    Rect screen;
    std::optional<ScreenshotEvent> shot;
    int frames = 0;
    void frame_update(Frame& frame) override {
      ++frames;
      for (auto& e : frame.events())
        if (auto* s = std::get_if<ScreenshotEvent>(&e)) shot = *s;
      screen = frame.screen_rect();
      frame.painter().rect_filled(screen, 0, BACKGROUND);
      if (frames == 3) frame.screenshot({});
      if (shot || frames > 100) frame.close();
      frame.request_repaint();
    }
  };
  auto kept = std::make_unique<Measured>();
  Measured* measured = kept.get();
  struct Forward final : App {
    App* inner;
    explicit Forward(App* a) : inner(a) {}
    void frame_update(Frame& f) override { inner->frame_update(f); }
  };
  WindowOptions options{"shell test", 1000, 800, 600, 400, std::nullopt, true, true};
  auto outcome = run("shell-test", options, [&](CreationContext&) -> Result<std::unique_ptr<App>> {
    return std::make_unique<Forward>(measured);
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_TRUE(measured->shot);
  EXPECT_EQ(measured->shot->width, 1280u);
  EXPECT_EQ(measured->shot->height, 1024u);
  EXPECT_NEAR(measured->screen.width(), 1280 / 1.5f, 0.01f);
  EXPECT_NEAR(measured->screen.height(), 1024 / 1.5f, 0.01f);
}

TEST(Window, ACreatorFailureIsTheShellsError) {
  WindowOptions options{"shell test", 400, 300, 0, 0, std::nullopt, false};
  auto outcome = run("shell-test", options, [](CreationContext&) -> Result<std::unique_ptr<App>> {
    return fail("no app today");
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "no app today");
}

}  // namespace
}  // namespace orvelle::shell
