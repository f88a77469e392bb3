/*
 * Tests the small SVG renderer that draws the app icons and marks. It covers how view boxes and
 * group transforms map artwork to pixels, rectangle and stroke rules, anti-aliased premultiplied
 * coverage, attribute and colour parsing, path data, unpremultiplying, and the window and tray
 * images built from the drawings. One test checks every shipped drawing at several sizes against
 * rsvg, allowing small edge differences. Pixmaps are read as row-major RGBA with four bytes per
 * pixel.
 */
#include "orvelle/drawing/svg.h"

#include <gtest/gtest.h>


#include "orvelle/drawing/appicon.h"
#include "rsvg_fixture.h"

namespace orvelle::drawing {
namespace {

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& p) {
  return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Pixel (x, y) starts at byte (y * width + x) * 4. The size_t cast keeps the product from wrapping
// on large pixmaps.
Rgba pixel(const raster::Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pixmap.rgba.data() + (std::size_t{y} * pixmap.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

constexpr Rgba BACKGROUND{0x11, 0x14, 0x19, 255};

// The 1024 icon leaves no transparent pixel. Its artwork starts at pixel 172, so 171,171 is still
// background.
TEST(RenderSvg, StoreIconFillsEveryPixelAndPlacesTheArtworkByTheGroupTransform) {
  raster::Pixmap pixmap = render_svg(APP_ICON_SVG_1024, 1024);
  ASSERT_EQ(pixmap.width, 1024u);
  for (auto [x, y] : {std::pair{0u, 0u}, {1023u, 0u}, {0u, 1023u}, {1023u, 1023u}, {171u, 171u}})
    EXPECT_EQ(pixel(pixmap, x, y), BACKGROUND) << x << "," << y;
  for (std::size_t i = 3; i < pixmap.rgba.size(); i += 4) ASSERT_EQ(pixmap.rgba[i], 255) << "pixel " << i / 4;
  // The phone's screen spans artwork units 11..25 x 27..53: 172 + 10.625 * u.
  EXPECT_EQ(pixel(pixmap, 172 + 18 * 10.625, 172 + 45 * 10.625), (Rgba{0xF5, 0xD5, 0x47, 255}));
  EXPECT_EQ(pixel(pixmap, 172 + 10 * 10.625, 172 + 45 * 10.625), BACKGROUND);
}

// 64 units times 10.625 is 680 px, so the artwork spans pixels 172 to 851. A 0.1-unit square at
// each end covers just the first and the last pixel.
TEST(RenderSvg, GroupTransformMapsArtworkOriginAndFarCorner) {
  // A unit square at artwork (0,0) and one ending at (64,64), in the store icon's group.
  std::string svg = R"svg(<svg viewBox="0 0 1024 1024"><g transform="translate(172 172) scale(10.625)">)svg"
                    R"(<rect x="0" y="0" width="0.1" height="0.1" fill="#ffffff"/>)"
                    R"(<rect x="63.9" y="63.9" width="0.1" height="0.1" fill="#ffffff"/></g></svg>)";
  raster::Pixmap pixmap = render_svg(svg, 1024);
  EXPECT_EQ(pixel(pixmap, 172, 172), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(pixmap, 171, 172).a, 0);
  EXPECT_EQ(pixel(pixmap, 851, 851), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(pixmap, 852, 852).a, 0);
}

TEST(RenderSvg, InsetBackgroundLeavesTheCornersTransparent) {
  // The 48-unit drawing at 64 px scales by 4/3, so a one-unit inset is 1.33 px: pixel 0 stays
  // clear and pixel 2 is background.
  raster::Pixmap pixmap = render_svg(APP_ICON_SVG_48, 64);
  for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}}) EXPECT_EQ(pixel(pixmap, x, y).a, 0);
  EXPECT_EQ(pixel(pixmap, 32, 3), BACKGROUND);
  EXPECT_EQ(pixel(pixmap, 0, 32).a, 0);  // inset by one unit = 1.33 px
  EXPECT_EQ(pixel(pixmap, 2, 32), BACKGROUND);
}

TEST(RenderSvg, DarkMarkHasNoBackground) {
  raster::Pixmap pixmap = render_svg(MARK_SVG_DARK, 24);
  int opaque = 0, clear = 0;
  for (std::size_t i = 3; i < pixmap.rgba.size(); i += 4)
    (pixmap.rgba[i] == 255 ? opaque : clear) += pixmap.rgba[i] == 0 || pixmap.rgba[i] == 255;
  EXPECT_GT(opaque, 40);
  EXPECT_GT(clear, 200);
  for (auto [x, y] : {std::pair{0u, 0u}, {23u, 0u}, {23u, 23u}, {0u, 2u}}) EXPECT_EQ(pixel(pixmap, x, y).a, 0);
}

TEST(RenderSvg, RectangleRules) {
  struct Case {
    const char* name;
    std::string svg;
    std::uint32_t size;
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, int>> alphas;  // pixel -> alpha
  };
  // Highlights: without a usable view box the drawing counts as 64 units wide, so 32 units at 32
  // px cover 16 px. A viewBox of 0.001 at 10 px scales by 10000, so 3e36 passes the float range
  // while 0.0001 becomes one pixel. Only six-digit colours paint.
  const std::vector<Case> cases = {
      {"rx beyond half the width gives a stadium",
       R"(<svg viewBox="0 0 40 40"><rect x="0" y="10" width="40" height="20" rx="30" fill="#ff0000"/></svg>)",
       40,
       {{{20, 10}, 255}, {{2, 20}, 255}, {{1, 11}, 0}, {{38, 28}, 0}, {{38, 11}, 0}}},
      {"no view box counts as 64 units wide",
       R"(<svg><rect x="0" y="0" width="32" height="32" fill="#ff0000"/></svg>)", 32,
       {{{15, 15}, 255}, {{16, 16}, 0}}},
      {"a view box with two items counts as 64 units",
       R"(<svg viewBox="0 0"><rect x="0" y="0" width="32" height="32" fill="#ff0000"/></svg>)", 32,
       {{{15, 15}, 255}, {{16, 16}, 0}}},
      {"a two-number group transform keeps the one before",
       R"svg(<svg viewBox="0 0 10 10"><g transform="translate(5 0) scale(1)">)svg"
       R"svg(<g transform="translate(2 2)"><rect x="0" y="0" width="1" height="1" fill="#ff0000"/></g></svg>)svg",
       10,
       {{{5, 0}, 255}, {{0, 0}, 0}, {{2, 2}, 0}}},
      {"closing a group resets its transform",
       R"svg(<svg viewBox="0 0 10 10"><g transform="translate(5 5) scale(1)"></g>)svg"
       R"(<rect x="0" y="0" width="1" height="1" fill="#ff0000"/></svg>)",
       10,
       {{{0, 0}, 255}, {{5, 5}, 0}}},
      {"a negative width is skipped, the rest drawn",
       R"(<svg viewBox="0 0 10 10"><rect x="5" y="0" width="-3" height="5" fill="#ff0000"/>)"
       R"(<rect x="8" y="8" width="2" height="2" fill="#ff0000"/></svg>)",
       10,
       {{{3, 2}, 0}, {{9, 9}, 255}}},
      {"x never matches inside rx, nor width inside stroke-width",
       R"(<svg viewBox="0 0 10 10"><rect rx="0" stroke-width="9" width="2" height="2" x="4" y="4" )"
       R"(fill="#ff0000"/></svg>)",
       10,
       {{{4, 4}, 255}, {{0, 0}, 0}}},
      {"a rectangle far larger than the pixmap covers it",
       R"svg(<svg viewBox="0 0 10 10"><rect x="-1e30" y="-1e30" width="3e30" height="3e30" fill="#ff0000"/></svg>)svg",
       10,
       {{{0, 0}, 255}, {{9, 9}, 255}}},
      {"a rectangle beyond the float range once scaled is skipped",
       R"svg(<svg viewBox="0 0 0.001 0.001"><rect x="0" y="0" width="3e36" height="3e36" fill="#ff0000"/>)svg"
       R"svg(<rect x="0" y="0" width="0.0001" height="0.0001" fill="#ff0000"/></svg>)svg",
       10,
       {{{0, 0}, 255}, {{9, 9}, 0}}},
      {"fill none and a short colour paint nothing",
       R"(<svg viewBox="0 0 10 10"><rect x="0" y="0" width="10" height="10" fill="none"/>)"
       R"(<rect x="0" y="0" width="10" height="10" fill="#fff"/></svg>)",
       10,
       {{{5, 5}, 0}}},
  };
  for (const Case& c : cases) {
    raster::Pixmap pixmap = render_svg(c.svg, c.size);
    for (auto [at, alpha] : c.alphas)
      EXPECT_EQ(pixel(pixmap, at.first, at.second).a, alpha) << c.name << " at " << at.first << "," << at.second;
  }
}

// A 2-unit stroke on the edge at x = 4 covers 3 to 5, so pixels 3 and 4 are painted and 2 and 5
// are not.
TEST(RenderSvg, StrokeIsCentredOnTheOutlineWithButtEnds) {
  raster::Pixmap pixmap = render_svg(
      R"(<svg viewBox="0 0 20 20"><rect x="4" y="4" width="12" height="12" stroke="#00ff00" stroke-width="2"/></svg>)",
      20);
  EXPECT_EQ(pixel(pixmap, 3, 10), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(pixmap, 4, 10), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(pixmap, 5, 10).a, 0);
  EXPECT_EQ(pixel(pixmap, 2, 10).a, 0);
  EXPECT_EQ(pixel(pixmap, 3, 3), (Rgba{0, 255, 0, 255}));  // miter corner is square
  EXPECT_EQ(pixel(pixmap, 10, 10).a, 0);                   // no fill attribute: no fill
}

// A 2.5-unit width half covers pixel 2: alpha is about 128, and premultiplied red 255 and green
// 128 become about 128 and 64.
TEST(RenderSvg, HalfCoveredPixelIsHalfTransparentAndPremultiplied) {
  raster::Pixmap pixmap =
      render_svg(R"(<svg viewBox="0 0 4 4"><rect x="0" y="0" width="2.5" height="4" fill="#ff8000"/></svg>)", 4);
  Rgba edge = pixel(pixmap, 2, 1);
  EXPECT_NEAR(edge.a, 128, 1);
  EXPECT_NEAR(edge.r, 128, 1);
  EXPECT_NEAR(edge.g, 64, 1);
  EXPECT_EQ(pixel(pixmap, 3, 1).a, 0);
}

// A size of 0 or one that is far too large yields width 0 instead of failing. A size of 1 still
// renders.
TEST(RenderSvg, ImpossibleSizesGiveAnEmptyPixmap) {
  EXPECT_EQ(render_svg(APP_ICON_SVG_16, 0).width, 0u);
  EXPECT_EQ(render_svg(APP_ICON_SVG_16, 1u << 29).width, 0u);
  EXPECT_EQ(render_svg(APP_ICON_SVG_16, 1).width, 1u);
}

TEST(Unpremultiply, Pixels) {
  // 64 and 32 at alpha 128 double to 128 and 64. Alpha 0 clears the colour. 200 at alpha 100 would
  // exceed 255, so it is clamped.
  std::vector<std::uint8_t> in{64, 32, 0, 128, 10, 20, 30, 255, 9, 9, 9, 0, 200, 0, 0, 100};
  std::vector<std::uint8_t> expected{128, 64, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0, 255, 0, 0, 100};
  EXPECT_EQ(unpremultiply(in), expected);
}

TEST(SvgAttribute, MatchesOnlyWholeNames) {
  // The element holds rx, stroke-width and an unterminated open, to show that names must match
  // whole and that a value needs its closing quote.
  std::string_view element = R"(rect rx="3" x="1" stroke-width="2" width="5" open=")";
  EXPECT_EQ(svg_attribute(element, "x"), "1");
  EXPECT_EQ(svg_attribute(element, "rx"), "3");
  EXPECT_EQ(svg_attribute(element, "width"), "5");
  EXPECT_EQ(svg_attribute(element, "y"), std::nullopt);
  EXPECT_EQ(svg_attribute(element, "open"), std::nullopt);  // no closing quote
}

TEST(SvgColour, Texts) {
  using C = std::array<float, 4>;
  EXPECT_EQ(svg_colour("#FF0080"), (C{1, 0, 128 / 255.0f, 1}));
  EXPECT_EQ(svg_colour("#ff0080"), (C{1, 0, 128 / 255.0f, 1}));
  // Only #rrggbb in either case is accepted. Names, short forms, missing # and bad hex digits give
  // nullopt.
  for (const char* bad : {"none", "", "#", "#12345", "#12345g", "ff0080", "#fff"})
    EXPECT_EQ(svg_colour(bad), std::nullopt) << bad;
}

TEST(RenderSvg, MatchesAnIndependentRenderer) {
  const std::vector<std::pair<const char*, std::string_view>> drawings = {
      {"APP_ICON_SVG_16", APP_ICON_SVG_16}, {"APP_ICON_SVG_32", APP_ICON_SVG_32}, {"APP_ICON_SVG_48", APP_ICON_SVG_48},
      {"APP_ICON_SVG_64", APP_ICON_SVG_64}, {"APP_ICON_SVG_1024", APP_ICON_SVG_1024},
      {"MARK_SVG_LIGHT", MARK_SVG_LIGHT},  {"MARK_SVG_DARK", MARK_SVG_DARK}};
  // Both renderers anti-alias a little differently: edge pixels may differ, the picture may not.
  constexpr int WORST = 40;
  constexpr double MEAN = 1.5;
  for (auto [name, svg] : drawings) {
    for (std::uint32_t size : {16u, 20u, 24u, 32u, 40u, 48u, 64u, 256u}) {
      raster::Pixmap ours = render_svg(svg, size);
      raster::Pixmap theirs = testing::render_with_rsvg(svg, size);
      ASSERT_EQ(theirs.width, size) << "rsvg-convert failed for " << name;
      int worst = 0;
      std::size_t worst_at = 0, total = 0, far = 0;
      for (std::size_t i = 0; i < ours.rgba.size(); ++i) {
        int d = std::abs(int(ours.rgba[i]) - int(theirs.rgba[i]));
        if (d > worst) worst = d, worst_at = i;
        total += d;
        far += d > 16;
      }
      // worst_at is a byte index, so dividing by 4 gives the pixel, whose remainder and quotient
      // by size give x and y.
      EXPECT_LE(worst, WORST) << name << " at " << size << " px, pixel " << worst_at / 4 % size << ","
                              << worst_at / 4 / size;
      EXPECT_LE(double(total) / ours.rgba.size(), MEAN) << name << " at " << size;
      EXPECT_LE(far, ours.rgba.size() / 100) << name << " at " << size;
    }
  }
}

TEST(WindowIcon, IsTheInsetDrawingAt64Pixels) {
  RgbaImage icon = window_icon();
  ASSERT_EQ(icon.width, 64u);
  ASSERT_EQ(icon.height, 64u);
  EXPECT_EQ(icon.rgba, unpremultiply(render_svg(APP_ICON_SVG_48, 64).rgba));
  // The drawing switches by size: up to 20 px uses the 16 drawing, up to 40 the 32, up to 96 the
  // 48, and above that the 64.
  EXPECT_EQ(app_icon_drawing(20), APP_ICON_SVG_16);
  EXPECT_EQ(app_icon_drawing(21), APP_ICON_SVG_32);
  EXPECT_EQ(app_icon_drawing(40), APP_ICON_SVG_32);
  EXPECT_EQ(app_icon_drawing(96), APP_ICON_SVG_48);
  EXPECT_EQ(app_icon_drawing(97), APP_ICON_SVG_64);
}

TEST(PathData, Commands) {
  auto verbs = [](std::string_view data) {
    std::string out;
    auto path = parse_path_data(data);
    if (!path) return std::string("none");
    // Each verb's enum value indexes one letter of "MLQCZ".
    for (raster::Verb v : path->verbs()) out += "MLQCZ"[static_cast<int>(v)];
    return out;
  };
  EXPECT_EQ(verbs("M1 1"), "none");  // fewer than two commands
  EXPECT_EQ(verbs(""), "none");
  EXPECT_EQ(verbs("M1 1 M2 2 L3 3"), "ML");  // a move right after a move replaces it
  EXPECT_EQ(verbs("M0 0 L1 1 Z Z"), "MLZ");
  EXPECT_EQ(verbs("M0 0 1 1 2 2"), "MLL");  // pairs after a move are lines
  EXPECT_EQ(verbs("M0 0 H5 V5 h-5 v-5"), "MLLLL");
  EXPECT_EQ(verbs("M0 0 Q1 1 2 0 T4 0 C5 1 6 1 7 0 S9 -1 10 0"), "MQQCC");
  EXPECT_EQ(verbs("M0 0 L1 1 X 5 5 L2 2"), "ML");  // stops at the malformed command
  // An arc becomes cubic curves, two for a half circle.
  EXPECT_EQ(verbs("M0 0 A5 5 0 1 1 10 0"), "MCC");  // a half circle: two quarter curves
  EXPECT_EQ(verbs("M0,0a5,5,0,1,1,10,0"), "MCC");
  // "1110" reads as the flags 1 and 1, then the number 10.
  EXPECT_EQ(verbs("M0 0a5 5 0 1110 0"), "MCC");  // flags may touch the next number
  EXPECT_EQ(verbs("M0 0 L1e1 .5"), "ML");

  // Relative commands give (1,2), (4,6), (5,6) and (5,5). After z, l1 0 is taken from the subpath
  // start (1,2), giving (2,2), and the close adds no point.
  auto path = parse_path_data("m1 2 l3 4 h1 v-1 z l1 0");
  ASSERT_TRUE(path);
  const auto& pts = path->points();
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[1].x, 4);
  EXPECT_EQ(pts[1].y, 6);
  EXPECT_EQ(pts[2].x, 5);
  EXPECT_EQ(pts[3].y, 5);
  EXPECT_EQ(pts[4].x, 2);  // after a close, relative to the subpath's start
  EXPECT_EQ(pts[4].y, 2);
}

TEST(TrayStateImage, BadgePerState) {
  auto at = [](const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
  };
  RgbaImage waiting = tray_state_image(TrayState::Waiting);
  // The waiting image is the plain 32 px icon. The other states paint a coloured badge around
  // 25,25, inside a background ring, and leave the rest of the icon unchanged.
  EXPECT_EQ(waiting.rgba, unpremultiply(render_svg(APP_ICON_SVG_32, 32).rgba));
  RgbaImage recording = tray_state_image(TrayState::Recording);
  RgbaImage showing = tray_state_image(TrayState::Showing);
  ASSERT_EQ(recording.width, 32u);
  EXPECT_EQ(at(recording, 25, 25), (Rgba{0xFF, 0x8A, 0x7A, 255}));
  EXPECT_EQ(at(showing, 25, 25), (Rgba{0x4F, 0xD6, 0x9C, 255}));
  EXPECT_EQ(at(recording, 25, 19), BACKGROUND);  // the ring, between radius 5 and 7
  EXPECT_EQ(at(recording, 10, 10), at(waiting, 10, 10));
}

}  // namespace
}  // namespace orvelle::drawing
