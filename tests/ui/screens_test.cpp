// Geometry and texts of the main view, header bar and showing screen that the window
// tests cannot read back exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "orvelle/ui/header_bar.h"
#include "orvelle/ui/main_view.h"
#include "orvelle/ui/showing.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::ui {
namespace {

using shell::Rect;
using shell::Vec2;

// p is the fitted scale times pixels per point. For a 900 × 640 body and a 1170 × 2532 picture it
// is min(900 / 1170, 640 / 2532) ≈ 0.253. Smaller p goes with a larger shift, capped at 4, and
// zero or NaN gives 0.
TEST(PreviewShift, FollowsHowManyPixelsThePictureGetsOnScreen) {
  using program::preview_shift_for;
  struct Case {
    Vec2 body;
    float pixels_per_point;
    std::uint32_t shift;
  };
  const Case cases[] = {
      {{900, 640}, 1.0f, 1},   // p = 0.253
      {{560, 420}, 1.0f, 2},   // p = 0.166
      {{900, 640}, 1.5f, 1},   // p = 0.379
      {{2000, 1266}, 1.0f, 0},  // p = 0.5
      {{2000, 2600}, 1.0f, 0},  // larger than decoded
  };
  for (const auto& c : cases) {
    // Only the upright shift has a fixed expectation. For the turned picture, the check is that
    // the session's room-based answer agrees with the window's.
    for (std::uint8_t turn : {0, 1}) {
      Fit fit = fit_picture(Rect::from_min_size({0, 0}, c.body), 1170, 2532, turn);
      std::uint32_t shift = preview_shift_for(fit.scale * c.pixels_per_point);
      if (turn == 0) EXPECT_EQ(shift, c.shift) << c.body.x << "x" << c.body.y;
      // What a session computes for its first pictures, before the window has shown one.
      auto room = program::preview_room(static_cast<std::uint32_t>(c.body.x * c.pixels_per_point),
                                        static_cast<std::uint32_t>(c.body.y * c.pixels_per_point));
      // The room is built from the body size in pixels, before any picture has been shown, and
      // must lead to the same shift for both turns.
      EXPECT_EQ(program::preview_shift_in_room(room, 1170, 2532, turn), shift)
          << c.body.x << "x" << c.body.y << " turned " << int{turn};
    }
  }
  EXPECT_EQ(program::preview_shift_in_room(0, 1170, 2532, 0), 0u);  // no window yet
  EXPECT_EQ(preview_shift_for(0.25f), 2u);
  EXPECT_EQ(preview_shift_for(0.0625f), 4u);
  EXPECT_EQ(preview_shift_for(0.01f), 4u);  // capped
  EXPECT_EQ(preview_shift_for(0.0f), 0u);
  EXPECT_EQ(preview_shift_for(std::nanf("")), 0u);
}

// The 592 × 1280 picture fits by height, scale 640 / 1280 = 0.5, giving 296 × 640. Turned, it fits
// by width at 900 / 1280. Turning it twice gives back the upright rectangle, and a 100 × 100
// picture is enlarged to 640 / 100 = 6.4.
TEST(PictureFit, OddTurnsSwapTheSidesAndThePictureIsCentred) {
  Rect body{{0, 0}, {900, 640}};
  Fit upright = fit_picture(body, 592, 1280, 0);
  EXPECT_FLOAT_EQ(upright.rect.height(), 640);
  EXPECT_FLOAT_EQ(upright.rect.width(), 296);
  EXPECT_FLOAT_EQ(upright.rect.center().x, 450);
  Fit turned = fit_picture(body, 592, 1280, 1);
  EXPECT_FLOAT_EQ(turned.rect.width(), 900);
  EXPECT_NEAR(turned.rect.height(), 900 * 592.0 / 1280, 1e-3);
  EXPECT_FLOAT_EQ(turned.rect.center().y, 320);
  Fit upside_down = fit_picture(body, 592, 1280, 2);
  EXPECT_EQ(upside_down.rect, upright.rect);
  // Scaled up as well as down.
  EXPECT_FLOAT_EQ(fit_picture(body, 100, 100, 0).scale, 6.4f);
}

TEST(PictureTurn, TextureCornersMoveClockwise) {
  Rect r{{0, 0}, {10, 20}};
  Vec2 tl = r.min, tr{10, 0}, br = r.max, bl{0, 20};
  using Corners = std::array<Vec2, 4>;  // texture top-left, top-right, bottom-right, bottom-left
  EXPECT_EQ(turned_corners(r, 0), (Corners{tl, tr, br, bl}));
  // Each quarter turn moves every texture corner on by one screen corner, clockwise.
  EXPECT_EQ(turned_corners(r, 1), (Corners{tr, br, bl, tl}));  // the texture's top-left at the screen's top-right
  EXPECT_EQ(turned_corners(r, 2), (Corners{br, bl, tl, tr}));
  EXPECT_EQ(turned_corners(r, 3), (Corners{bl, tl, tr, br}));
}

TEST(RecordingTimer, CountsWholeMinutesWithoutALimit) {
  // Seconds become minutes and seconds: 125 gives 02:05. 6000 gives 100:00, because minutes never
  // carry over into hours.
  EXPECT_EQ(recording_timer_text(0), "■ 00:00");
  EXPECT_EQ(recording_timer_text(125), "■ 02:05");
  EXPECT_EQ(recording_timer_text(6000), "■ 100:00");
}

TEST(ToolbarLayout, ShedsInOrderAndIsAsWideAsItsParts) {
  // The name cut to a room keeps what fits of it, none below 40 points.
  auto shortened = [](float room) { return room >= 40 ? room : 0.f; };
  const ToolbarWidths widths{120, 90, 80, 66};
  struct Case {
    float available;
    bool status, label;
    float name, width;
  };
  const Case cases[] = {
      {900, true, true, 120, 206 + 120 + 24 + 90 + 66 + 140},  // everything
      {580, false, true, 120, 206 + 120 + 8 + 66 + 140},       // the status goes first
      {500, false, true, 80, 500},                             // then the name is shortened
      {400, false, false, 0, 206 + 8 + 66 + 40},               // then Disconnect keeps its icon
  };
  for (const auto& c : cases) {
    ToolbarLayout layout = toolbar_layout(widths, c.available, shortened);
    EXPECT_EQ(layout.status, c.status) << c.available;
    EXPECT_EQ(layout.disconnect_label, c.label) << c.available;
    EXPECT_FLOAT_EQ(layout.name_width, c.name) << c.available;
    EXPECT_FLOAT_EQ(layout.width, c.width) << c.available;
    // The fourth width, 66, is reported as the record slot in every case.
    EXPECT_FLOAT_EQ(layout.record_slot, 66) << c.available;
  }
}

TEST(LogoMark, PixelSizeFollowsTheScaleButNeverDropsBelow24) {
  EXPECT_EQ(mark_pixels(1.0f), 24u);
  // The size is 24 × scale, so 1.25 gives 30. Smaller scales, including negative ones, stay at 24,
  // and a huge scale saturates at the largest uint32.
  EXPECT_EQ(mark_pixels(1.25f), 30u);
  EXPECT_EQ(mark_pixels(2.0f), 48u);
  EXPECT_EQ(mark_pixels(0.9f), 24u);
  EXPECT_EQ(mark_pixels(-3.0f), 24u);
  EXPECT_EQ(mark_pixels(1e30f), 4294967295u);
}

TEST(FirewallLayout, SwitchesToTheNarrowFormBelow720) {
  auto wide = firewall_layout(720);
  EXPECT_TRUE(wide.wide);
  // The column is the width less 56 points: 720 gives 664, and the narrow form's text at 719 gives
  // 663. From 2000 wide, the column stops at 820.
  EXPECT_FLOAT_EQ(wide.column, 664);
  EXPECT_FLOAT_EQ(wide.text, 324);
  auto narrow = firewall_layout(719);
  EXPECT_FALSE(narrow.wide);
  EXPECT_FLOAT_EQ(narrow.text, 663);
  EXPECT_FLOAT_EQ(firewall_layout(2000).column, 820);
}

TEST(SettingsContent, TwoColumnsFrom664) {
  auto two = content_columns(664);
  EXPECT_TRUE(two.two);
  // Two columns of 322 fit in 664 with 20 points left over; at 663 a single column takes the whole
  // width.
  EXPECT_FLOAT_EQ(two.width, 322);
  auto one = content_columns(663);
  EXPECT_FALSE(one.two);
  EXPECT_FLOAT_EQ(one.width, 663);
}

TEST(VersionText, NamesTheSystemAndTheChannel) {
#ifdef _WIN32
  const std::string system = "Windows";
#else
  const std::string system = "Linux";
#endif
  EXPECT_EQ(version_text(), "Orvelle 0.2.0 (156)");
  // The copied text adds the system and the channel, and "direct" stands in when no channel is
  // given.
  EXPECT_EQ(copied_version_text(std::nullopt), "Orvelle 0.2.0 (156) · " + system + " · direct");
  EXPECT_EQ(copied_version_text("Flatpak"), "Orvelle 0.2.0 (156) · " + system + " · Flatpak");
}

}  // namespace
}  // namespace orvelle::ui
