/*
 * Tests the icon code in three parts. icon_placement turns a rectangle in points and a
 * pixels-per-point scale into a square pixel size and a position snapped to whole pixels.
 * icon_paths gives each icon's stroke and fill path data, which must parse. rasterise_icon is
 * compared, pixel by pixel, against rsvg-convert drawing an SVG built from the same paths, and its
 * refusal of impossible sizes is probed.
 */
#include "orvelle/ui/icons.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "rsvg_fixture.h"
#include "orvelle/drawing/svg.h"

namespace orvelle::ui {
namespace {

std::vector<Icon> all_icons() {
  std::vector<Icon> icons;
  // Assumes the Icon values run without gaps from 0 to ICON_COUNT - 1.
  for (int i = 0; i < ICON_COUNT; ++i) icons.push_back(static_cast<Icon>(i));
  return icons;
}

TEST(IconPlacement, SizesAndSquares) {
  struct Case {
    float x, y, w, h, ppp;
    std::uint32_t px;
    float left, top, side;
  };
  // Second case: the square takes the smaller side, 16, and (20 - 16) / 2 = 2 centres it. Fourth
  // case: x 0.5 is 0.625 pixels at 1.25 ppp, snapped to 1 pixel, which is 0.8 points, while 20
  // points give 25 pixels.
  const Case cases[] = {
      {10, 10, 20, 20, 1.5f, 30, 10, 10, 20},          // whole pixels at 1.5 ppp
      {0, 0, 20, 16, 1, 16, 2, 0, 16},                 // the smaller side, centred horizontally
      {0, 0, 0.2f, 0.2f, 1, 1, 0, 0, 1},               // never below one pixel
      {0.5f, 0, 20, 20, 1.25f, 25, 0.8f, 0, 20},       // the left edge snapped to a pixel
  };
  for (const Case& c : cases) {
    IconPlacement p = icon_placement(c.x, c.y, c.w, c.h, c.ppp);
    EXPECT_EQ(p.px, c.px) << c.w << "x" << c.h << " at " << c.ppp;
    EXPECT_FLOAT_EQ(p.left, c.left) << c.w << "x" << c.h << " at " << c.ppp;
    EXPECT_FLOAT_EQ(p.top, c.top) << c.w << "x" << c.h << " at " << c.ppp;
    EXPECT_FLOAT_EQ(p.side, c.side) << c.w << "x" << c.h << " at " << c.ppp;
  }
  // The pixel size is part of the texture name, so each size of an icon gets its own texture.
  EXPECT_EQ(icon_texture_name(Icon::Settings, 40), "icon-Settings-40");
}

TEST(Icons, PartsAsListed) {
  EXPECT_TRUE(icon_paths(Icon::More).stroke.empty());
  EXPECT_FALSE(icon_paths(Icon::More).fill.empty());
  EXPECT_TRUE(icon_paths(Icon::App).fill.empty());
  for (Icon icon : {Icon::Appearance, Icon::Info, Icon::Record, Icon::Showing, Icon::Warning, Icon::Wifi})
    EXPECT_FALSE(icon_paths(icon).fill.empty()) << icon_name(icon);
  for (Icon icon : all_icons()) {
    IconPaths paths = icon_paths(icon);
    if (!paths.stroke.empty()) {
      EXPECT_TRUE(drawing::parse_path_data(paths.stroke)) << icon_name(icon);
    }
    if (!paths.fill.empty()) {
      EXPECT_TRUE(drawing::parse_path_data(paths.fill)) << icon_name(icon);
    }
  }
}

// Ours against rsvg-convert drawing the same path data with the same stroke rules.
TEST(Icons, MatchAnIndependentRenderer) {
  constexpr std::uint32_t PX = 48;
  for (Icon icon : all_icons()) {
    IconPaths paths = icon_paths(icon);
    // The path data lives on a 24-unit grid. Stroke width 1.75 with round caps and joins are the
    // rules the rasteriser is held to.
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)";
    if (!paths.fill.empty()) svg += fmt::format(R"(<path d="{}" fill="#ffffff"/>)", paths.fill);
    if (!paths.stroke.empty())
      svg += fmt::format(R"(<path d="{}" fill="none" stroke="#ffffff" stroke-width="1.75" )"
                         R"(stroke-linecap="round" stroke-linejoin="round"/>)",
                         paths.stroke);
    svg += "</svg>";
    RgbaImage ours = rasterise_icon(icon, PX);
    drawing::raster::Pixmap theirs = testing::render_with_rsvg(svg, PX);
    // A width other than PX means rsvg-convert produced no image.
    ASSERT_EQ(theirs.width, PX) << "rsvg-convert failed";
    ASSERT_EQ(ours.width, PX);
    int worst = 0, covered = 0;
    double total = 0;
    // Steps over RGBA quadruples; only alpha is compared, because the colour channel must be white
    // throughout.
    for (std::size_t i = 0; i < ours.rgba.size(); i += 4) {
      EXPECT_EQ(ours.rgba[i], 255);  // white everywhere; the tint colours it
      int d = std::abs(int(ours.rgba[i + 3]) - int(theirs.rgba[i + 3]));
      worst = std::max(worst, d);
      total += d;
      covered += ours.rgba[i + 3] > 128;
    }
    // More than 20 pixels must be over half covered, so an empty picture fails. No alpha may
    // differ by more than 48 of 255, and the mean over 48 × 48 pixels may be at most 2.
    EXPECT_GT(covered, 20) << icon_name(icon);
    EXPECT_LE(worst, 48) << icon_name(icon);
    EXPECT_LE(total / (PX * PX), 2.0) << icon_name(icon);
  }
}

TEST(Icons, ImpossibleSizes) {
  EXPECT_EQ(rasterise_icon(Icon::Check, 0).width, 0u);
  // A side of 2^29 pixels is refused just like zero and yields an empty image, while a single
  // pixel is still drawn.
  EXPECT_EQ(rasterise_icon(Icon::Check, 1u << 29).width, 0u);
  EXPECT_EQ(rasterise_icon(Icon::Check, 1).width, 1u);
}

}  // namespace
}  // namespace orvelle::ui
