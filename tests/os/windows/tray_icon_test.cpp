#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "icon_bitmaps.h"
#include "orvelle/os/tray_icon.h"

namespace orvelle::os {
namespace {

TrayImage picture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  return TrayImage{width, height, std::move(rgba)};
}

bool masked(const IconBitmaps& b, std::size_t x, std::size_t y) {
  return (b.mask[y * b.mask_stride + x / 8] >> (7 - x % 8)) & 1;
}

struct PixelCase {
  const char* name;
  std::array<std::uint8_t, 4> rgba;
  std::array<std::uint8_t, 4> bgra;  // what the icon's colour bitmap holds
  bool transparent;                  // the mask bit
};

// Icons keep straight alpha: colour is swapped to B G R and never multiplied by alpha; only a
// pixel with no alpha at all is blacked out and masked, so a drawing that ignores alpha (or a
// picture whose alpha is all 0) leaves the screen as it was.
const PixelCase PIXELS[] = {
    {"opaque red", {255, 0, 0, 255}, {0, 0, 255, 255}, false},
    {"half blue keeps its full blue", {0, 0, 200, 128}, {200, 0, 0, 128}, false},
    {"faint grey", {10, 20, 30, 1}, {30, 20, 10, 1}, false},
    {"invisible colour is dropped", {90, 80, 70, 0}, {0, 0, 0, 0}, true},
};

TEST(IconBitmaps, EachPixelKeepsStraightAlphaAndOnlyInvisibleOnesAreMasked) {
  for (const PixelCase& c : PIXELS) {
    SCOPED_TRACE(c.name);
    auto b = icon_bitmaps(picture(1, 1, {c.rgba.begin(), c.rgba.end()}));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bgra, std::vector<std::uint8_t>(c.bgra.begin(), c.bgra.end()));
    EXPECT_EQ(masked(*b, 0, 0), c.transparent);
  }
}

TEST(IconBitmaps, MaskRowsArePaddedTo16BitsWithTheLeftmostPixelInTheHighBit) {
  // 17 x 2: row 0 transparent at x = 0 and x = 16 (the first pixel of its second 16-bit
  // unit), row 1 at x = 9 only.
  std::uint32_t w = 17, h = 2;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  auto clear = [&](std::size_t x, std::size_t y) { rgba[(y * w + x) * 4 + 3] = 0; };
  clear(0, 0);
  clear(16, 0);
  clear(9, 1);
  auto b = icon_bitmaps(picture(w, h, rgba));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->mask_stride, 4u);
  EXPECT_EQ(b->mask, (std::vector<std::uint8_t>{0x80, 0x00, 0x80, 0x00,  //
                                                0x00, 0x40, 0x00, 0x00}));
  // Rows stay top to bottom in the colour bitmap too.
  EXPECT_EQ(b->bgra[(1 * w + 9) * 4 + 3], 0);
  EXPECT_EQ(b->bgra[(0 * w + 9) * 4 + 3], 255);
}

TEST(IconBitmaps, RefusesEmptyAndMisSizedPictures) {
  EXPECT_FALSE(icon_bitmaps(picture(0, 0, {})));
  EXPECT_FALSE(icon_bitmaps(picture(2, 2, std::vector<std::uint8_t>(15))));
  EXPECT_FALSE(icon_bitmaps(picture(2, 2, std::vector<std::uint8_t>(17))));
}

TEST(TrayIcon, CreatesChangesAndRemovesTheIcon) {
  std::vector<TrayMenuItem> menu = {{"Waiting", false, false}, {"", false, true}, {"Quit", true, false}};
  auto tray = TrayIcon::create("Orvelle", picture(32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 200)), menu, {});
  if (!tray) GTEST_SKIP() << "Wine without a desktop has no notification area: " << tray.error().message();
  (*tray)->set_image(picture(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 100)));
  (*tray)->set_image(std::nullopt);
  (*tray)->set_image(picture(3, 3, {}));  // unusable: the icon is left without an image
  (*tray)->set_item(0, "Showing Phone", false);
  (*tray)->set_item(99, "no such item", true);
  tray->reset();
}

}  // namespace
}  // namespace orvelle::os
