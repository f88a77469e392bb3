// Colours, key names, hit testing, the window's units and the font atlas across scales.
#include <gtest/gtest.h>

#include <cmath>

#include "../../shell/src/click_areas.h"
#include "../../shell/src/internal.h"
#include "../../shell/src/scale.h"
#include "orvelle/shell/input.h"
#include "orvelle/shell/painter.h"

namespace orvelle::shell {
namespace {

TEST(Color, ConvertsBetweenStraightAndPremultipliedAlpha) {
  struct Case {
    std::array<std::uint8_t, 4> straight;
    Color premultiplied;
  };
  const Case cases[] = {
      {{12, 12, 12, 180}, {8, 8, 8, 180}},      // the window clear colour
      {{255, 255, 255, 18}, {18, 18, 18, 18}},  // a faint white hover fill
      {{200, 100, 0, 255}, {200, 100, 0, 255}},
      {{200, 100, 50, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto [r, g, b, a] = c.straight;
    EXPECT_EQ(Color::from_unmultiplied(r, g, b, a), c.premultiplied);
    if (a == 255) {
      EXPECT_EQ(c.premultiplied.to_unmultiplied(), c.straight);
    }
  }
  // Back to straight alpha stays within one step of the original.
  auto back = Color::from_unmultiplied(12, 12, 12, 180).to_unmultiplied();
  EXPECT_NEAR(back[0], 12, 1);
  EXPECT_EQ(back[3], 180);
  EXPECT_EQ(TRANSPARENT.to_unmultiplied(), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(WHITE.multiply(0.5f), (Color{128, 128, 128, 128}));
}

TEST(Keys, EveryKeyNameReadsBackAndMatchingIsExact) {
  for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
    auto key = static_cast<Key>(i);
    ASSERT_FALSE(key_name(key).empty());
    EXPECT_EQ(key_from_name(key_name(key)), key) << key_name(key);
  }
  EXPECT_EQ(key_from_name("F11"), Key::F11);
  EXPECT_EQ(key_from_name("ArrowDown"), Key::ArrowDown);
  EXPECT_EQ(key_from_name("0"), Key::Num0);
  EXPECT_EQ(key_from_name("f11"), std::nullopt);
  EXPECT_EQ(key_from_name("Shift+S"), std::nullopt);
  EXPECT_EQ(key_from_name(""), std::nullopt);
}

TEST(Rect, FarEdgesAreOutsideSoTouchingAreasNeverShareAPoint) {
  Rect left{{0, 0}, {10, 10}}, right{{10, 0}, {20, 10}};
  EXPECT_TRUE(left.contains({0, 0}));
  EXPECT_FALSE(left.contains({10, 5}));
  EXPECT_TRUE(right.contains({10, 5}));
}

// Drives ClickAreas frame by frame with the given events.
struct Frames {
  ClickAreas hit;
  std::vector<InputEvent> events;
  double time = 0;
  void next(std::vector<InputEvent> e) {
    events = std::move(e);
    time += 1.0 / 60;
    hit.begin_frame(events, time);
  }
};

PointerButtonEvent press(Vec2 p, PointerButton b = PointerButton::Primary) { return {p, b, true, {}}; }
PointerButtonEvent release(Vec2 p, PointerButton b = PointerButton::Primary) { return {p, b, false, {}}; }

const Rect BACK{{0, 0}, {100, 100}};
const Rect FRONT{{50, 50}, {80, 80}};

TEST(ClickAreas, TheAreaRegisteredLaterWinsWhereAreasOverlap) {
  Frames f;
  f.next({PointerMovedEvent{{60, 60}}});
  f.hit.interact("back", BACK);
  f.hit.interact("front", FRONT);
  f.next({press({60, 60}), release({60, 60})});
  auto back = f.hit.interact("back", BACK);
  auto front = f.hit.interact("front", FRONT);
  EXPECT_FALSE(back.hovered);
  EXPECT_FALSE(back.clicked);
  EXPECT_TRUE(front.hovered);
  EXPECT_TRUE(front.clicked);
  // Outside the front area the back one still takes the click.
  f.next({press({10, 10}), release({10, 10})});
  EXPECT_TRUE(f.hit.interact("back", BACK).clicked);
  EXPECT_FALSE(f.hit.interact("front", FRONT).clicked);
}

TEST(ClickAreas, APressAndReleaseInSuccessiveFramesIsAClickHeldInBetween) {
  Frames f;
  f.next({PointerMovedEvent{{10, 10}}, press({10, 10})});
  auto down = f.hit.interact("a", BACK);
  EXPECT_TRUE(down.pressed);
  EXPECT_FALSE(down.clicked);
  f.next({});
  EXPECT_TRUE(f.hit.interact("a", BACK).pressed);
  f.next({release({10, 10})});
  auto up = f.hit.interact("a", BACK);
  EXPECT_TRUE(up.clicked);
  EXPECT_FALSE(up.pressed);
}

TEST(ClickAreas, ReleasingElsewhereOrPressingElsewhereIsNoClick) {
  Frames f;
  f.next({press({10, 10})});
  f.hit.interact("a", {{0, 0}, {20, 20}});
  f.hit.interact("b", {{30, 0}, {50, 20}});
  f.next({release({40, 10})});
  EXPECT_FALSE(f.hit.interact("a", {{0, 0}, {20, 20}}).clicked);
  EXPECT_FALSE(f.hit.interact("b", {{30, 0}, {50, 20}}).clicked);
}

TEST(ClickAreas, TwoQuickClicksMakeADoubleClickAndSecondaryClicksAreSeparate) {
  Frames f;
  f.next({press({5, 5}), release({5, 5})});
  auto first = f.hit.interact("a", BACK);
  EXPECT_TRUE(first.clicked);
  EXPECT_FALSE(first.double_clicked);
  f.next({press({5, 5})});
  f.hit.interact("a", BACK);
  f.next({release({5, 5})});
  EXPECT_TRUE(f.hit.interact("a", BACK).double_clicked);

  f.time += 1.0;  // a slow second click is a single click
  f.next({press({5, 5}), release({5, 5})});
  EXPECT_FALSE(f.hit.interact("a", BACK).double_clicked);

  f.next({press({5, 5}, PointerButton::Secondary), release({5, 5}, PointerButton::Secondary)});
  auto r = f.hit.interact("a", BACK);
  EXPECT_TRUE(r.secondary_clicked);
  EXPECT_FALSE(r.clicked);
}

// Screen coordinates are pixels on X11 and Windows and points on Wayland and macOS: a size in
// points and the pointer come out the same wherever the scale is applied.
TEST(WindowScale, PointsAndScreenCoordinatesOnEachKindOfSystem) {
  struct Case {
    const char* system;
    float content_scale;
    int window_width, framebuffer_width;
    int units_for_900_points;
    float points_at_unit_600;
  };
  const Case cases[] = {
      {"X11 or Windows at 100 %", 1, 900, 900, 900, 600},
      {"X11 at Xft.dpi 144", 1.5f, 1350, 1350, 1350, 400},
      {"Windows at 200 %", 2, 1800, 1800, 1800, 300},
      {"Windows at 125 %", 1.25f, 1125, 1125, 1125, 480},
      {"Wayland or macOS at 2", 2, 900, 1800, 900, 600},
      {"a content scale of zero", 0, 900, 900, 900, 600},
      {"no content scale", std::nanf(""), 900, 900, 900, 600},
      {"iconified at 1.5", 1.5f, 0, 0, 1350, 400},
  };
  for (const auto& c : cases) {
    WindowScale s = window_scale(c.content_scale, c.window_width, c.framebuffer_width);
    EXPECT_EQ(s.units_of_points(900), c.units_for_900_points) << c.system;
    EXPECT_FLOAT_EQ(s.points_of_units({600, 600}).x, c.points_at_unit_600) << c.system;
    EXPECT_FLOAT_EQ(s.points_of_pixels({static_cast<float>(c.framebuffer_width), 0}).x * s.pixels_per_point,
                    static_cast<float>(c.framebuffer_width))
        << c.system;
  }
  EXPECT_EQ(window_scale(2, 900, 900).units_of_points(0.1f), 1);  // never a window of no size
}

TEST(FloorToPixels, ThePixelAtOrBeforeAPosition) {
  EXPECT_EQ(floor_to_pixels({10.7f, 3.2f}, 1), (Vec2{10, 3}));
  EXPECT_EQ(floor_to_pixels({10.7f, 3.2f}, 2), (Vec2{10.5f, 3}));
  // 16 pixels at 1.5, however the division rounded.
  EXPECT_FLOAT_EQ(floor_to_pixels({16 / 1.5f, 0}, 1.5f).x * 1.5f, 16);
}

// The atlas without a window: the toolkit's context alone builds it.
class FontTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(); }
};

// Two sizes that share a baked size at one density part at another: after a change of scale
// both are baked in the one rebuild, so no frame draws them from the seed size.
TEST_F(FontTableTest, AChangeOfScaleBakesEverySizeInUseInOneRebuild) {
  FontTable table;
  table.set_definitions(default_font_definitions());
  ASSERT_TRUE(table.prepare(1));
  table.choose(PROPORTIONAL, 13.3f, "Wi-Fi");
  table.choose(PROPORTIONAL, 13.4f, "Wi-Fi");
  EXPECT_TRUE(table.prepare(1));
  EXPECT_FALSE(table.prepare(1));

  EXPECT_TRUE(table.prepare(2));
  auto small = table.choose(PROPORTIONAL, 13.3f, "Wi-Fi");
  auto large = table.choose(PROPORTIONAL, 13.4f, "Wi-Fi");
  EXPECT_FALSE(table.prepare(2)) << "a size was missing after the change of scale";
  // Baked at the pixel size, drawn at one texel per pixel.
  EXPECT_FLOAT_EQ(small.font->FontSize, 26.5f);
  EXPECT_FLOAT_EQ(small.size, 13.25f);
  EXPECT_FLOAT_EQ(large.font->FontSize, 27);
  EXPECT_FLOAT_EQ(large.size, 13.5f);
}

}  // namespace
}  // namespace orvelle::shell
