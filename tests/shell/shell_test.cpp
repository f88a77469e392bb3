// Colours, key names and hit testing of the window shell.
#include <gtest/gtest.h>

#include "../../shell/src/click_areas.h"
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

}  // namespace
}  // namespace orvelle::shell
