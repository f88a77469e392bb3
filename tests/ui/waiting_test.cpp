// The waiting screen's rules that a screenshot cannot pin down: notice timing and texts,
// size classes, the dot animation, the QR symbol and its whole-pixel placement.
#include <gtest/gtest.h>

#include <cmath>

#include "orvelle/program/build_settings.h"
#include "orvelle/ui/waiting.h"
#include "orvelle/program/i18n.h"
#include "orvelle/drawing/qr_code.h"

namespace orvelle::ui {
namespace {

using Clock = program::SharedState::Clock;
using Kind = program::Notice::Kind;
using namespace std::chrono_literals;

// Builds a notice for Ana’s iPhone, set at a fixed point 1000 hours after the clock's epoch, and
// asks visible_notice what shows after the given time; a negative elapsed time puts now before the
// moment the notice was set.
std::optional<NoticeView> at(Kind kind, std::chrono::duration<double> elapsed,
                             std::optional<std::string> ssid = std::nullopt) {
  Clock::time_point set{std::chrono::hours(1000)};
  // duration_cast truncates the double seconds to the clock's tick, so 59.99 s stays below 60 s.
  auto now = set + std::chrono::duration_cast<Clock::duration>(elapsed);
  return visible_notice({kind, "Ana’s iPhone"}, set, now, ssid);
}

TEST(WaitingNotice, ShownForItsTimeInItsPlace) {
  struct Case {
    Kind kind;
    double seconds;
    bool shown;
    NoticeView::Place place;
  };
  // Wrong and new codes show at the top for under 60 s. Failures to listen or advertise still show
  // at the top after three days. A lost phone, or one that left the Wi-Fi, floats for about 8 s:
  // 8.0 and 7.99 are shown, while 8.05 and 8.1 are not.
  const Case cases[] = {
      {Kind::WrongCode, 0, true, NoticeView::Place::Top},
      {Kind::WrongCode, 59.9, true, NoticeView::Place::Top},
      {Kind::WrongCode, 60.0, false, {}},
      {Kind::NewCode, 59.99, true, NoticeView::Place::Top},
      {Kind::NewCode, 61, false, {}},
      {Kind::WrongCode, -5, true, NoticeView::Place::Top},  // set "in the future": still shown
      {Kind::ListenFailed, 86400 * 3, true, NoticeView::Place::Top},
      {Kind::AdvertiseFailed, 86400 * 3, true, NoticeView::Place::Top},
      {Kind::Lost, 8.0, true, NoticeView::Place::Floating},
      {Kind::Lost, 8.1, false, {}},
      {Kind::LeftWifi, 7.99, true, NoticeView::Place::Floating},
      {Kind::LeftWifi, 8.05, false, {}},
  };
  for (const Case& c : cases) {
    auto view = at(c.kind, std::chrono::duration<double>(c.seconds));
    // ASSERT stops at the first wrong visibility and prints the kind as its number with the
    // elapsed seconds.
    ASSERT_EQ(view.has_value(), c.shown) << static_cast<int>(c.kind) << " at " << c.seconds;
    if (view) {
      // The place is compared only for shown notices; the hidden cases' empty place is never
      // checked.
      EXPECT_EQ(view->place, c.place) << static_cast<int>(c.kind);
    }
  }
}

TEST(WaitingNotice, TextsNameThePhoneAndTheNetwork) {
  program::set_current_language(program::Language::En);
  EXPECT_EQ(at(Kind::WrongCode, 1s)->title, "Ana’s iPhone sent a wrong code");
  EXPECT_EQ(at(Kind::Lost, 1s)->title, "Lost the connection to Ana’s iPhone");
  // Passing a network name switches the body to the text that names it, which the case without one
  // below does not.
  auto left = at(Kind::LeftWifi, 1s, "Home {} 5G");
  EXPECT_EQ(left->title, "Ana’s iPhone left the Wi-Fi");
  // The network's name is data: braces in it stay as they are.
  EXPECT_EQ(left->body, "Rejoin “Home {} 5G” on the iPhone, then tap Show again.");
  EXPECT_EQ(at(Kind::LeftWifi, 1s)->body, "Bring it back to this PC’s Wi-Fi, then tap Show again.");
}

// Widths below 640 give the narrow layout with a 40-point band, and 640 and up give the wide one
// with 112; the tile width steps up at a height of 520 and at a width of 720.
TEST(WaitingLayout, SizeClassesSwitchAtTheirEdges) {
  EXPECT_FALSE(waiting_layout(639, 640).wide);
  EXPECT_EQ(waiting_layout(639, 640).band_height, 40);
  EXPECT_TRUE(waiting_layout(640, 640).wide);
  EXPECT_EQ(waiting_layout(640, 640).band_height, 112);
  EXPECT_EQ(waiting_layout(900, 519).tile_width, 62);
  EXPECT_EQ(waiting_layout(900, 520).tile_width, 104);
  EXPECT_EQ(waiting_layout(719, 600).tile_width, 80);
  EXPECT_EQ(waiting_layout(720, 600).tile_width, 104);
  auto big = waiting_layout(900, 640);
  EXPECT_EQ(big.tile_height, 136);
  EXPECT_EQ(big.gap, 14);
  EXPECT_EQ(big.digit, 96);
  EXPECT_EQ(big.radius, 20);
}

TEST(WaitingDots, BrightenAndFadeBehindEachOther) {
  // At time 0 a dot with no delay is at its lowest, 25 %; at 0.45 s it is at full brightness, and
  // it is full again 0.9 s after that.
  EXPECT_NEAR(dot_brightness(0, 0), 0.25f, 1e-6);
  EXPECT_NEAR(dot_brightness(0.45, 0), 1.0f, 1e-6);
  EXPECT_NEAR(dot_brightness(0.9 + 0.45, 0), 1.0f, 1e-5);
  // The second dot is 0.2 s behind the first.
  EXPECT_NEAR(dot_brightness(0.65, 0.2), dot_brightness(0.45, 0), 1e-5);
  // Before a dot's first period it never leaves the 25 % .. 100 % range.
  for (double t = 0; t < 0.4; t += 0.05) {
    // With a 0.4 s delay, every sample from 0 to 0.35 s lies before the dot's own start.
    float k = dot_brightness(t, 0.4);
    EXPECT_GE(k, 0.25f - 1e-6);
    EXPECT_LE(k, 1.0f + 1e-6);
  }
}

TEST(WaitingQr, DownloadAddressIsVersionThreeQuartile) {
  // The download address must encode as a 29-module symbol, which is QR version 3, at error level
  // Q.
  auto symbol = drawing::encode_qr(program::DOWNLOAD_URL);
  ASSERT_TRUE(symbol) << symbol.error().message();
  EXPECT_EQ(symbol->size, 29);
  EXPECT_EQ(symbol->version, 3);
  EXPECT_EQ(symbol->level, 'Q');
  // The finder pattern's corner modules are dark, its separator light.
  EXPECT_TRUE(symbol->is_dark(0, 0));
  EXPECT_TRUE(symbol->is_dark(28, 0));
  EXPECT_FALSE(symbol->is_dark(7, 0));
  // qr_pixels gives one RGBA pixel per module, row by row: the first module, which is dark, is
  // 0x11, 0x14, 0x19, and module 7 of the top row, which is light, is opaque white.
  auto pixels = drawing::qr_pixels(*symbol);
  ASSERT_EQ(pixels.size(), 29u * 29 * 4);
  EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4)),
            (std::vector<std::uint8_t>{0x11, 0x14, 0x19, 255}));
  // Byte offset of module (7, 0): seven pixels of four bytes each.
  std::size_t light = 7 * 4;
  EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin() + light, pixels.begin() + light + 4)),
            (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(WaitingQr, TooLongTextFails) {
  // 3000 bytes exceed what any QR symbol holds, while 2000 fit.
  EXPECT_FALSE(drawing::encode_qr(std::string(3000, 'x')));
  EXPECT_TRUE(drawing::encode_qr(std::string(2000, 'x')));
}

TEST(WaitingQr, ModulesAreWholePixelsAndCentred) {
  struct Case {
    float ppp;
    float module_points;
  };
  // 56 points inside the box, 29 modules.
  const Case cases[] = {{1, 1}, {1.5f, 2 / 1.5f}, {2, 1.5f}, {0.5f, 2}};
  // An x of 810.3 is off the pixel grid, so the image's left edge has to be moved onto it.
  shell::Rect inner = shell::Rect::from_min_size({810.3f, 540}, {56, 56});
  for (const Case& c : cases) {
    shell::Rect image = qr_image_rect(inner, 29, c.ppp);
    EXPECT_NEAR(image.width(), 29 * c.module_points, 1e-3) << c.ppp;
    float px = image.min.x * c.ppp;
    EXPECT_NEAR(px, std::round(px), 1e-3) << c.ppp;
    // Snapping to whole pixels may move the centre by less than one pixel, that is 1/ppp points.
    EXPECT_NEAR(image.center().x, inner.center().x, 1 / c.ppp) << c.ppp;
  }
}

TEST(WaitingNameLine, SplitsAtTheFirstPlaceholder) {
  // Only the first {} splits the text; any later one stays in the second part as it is.
  EXPECT_EQ(split_at_placeholder("pick {} and enter"),
            (std::pair<std::string_view, std::string_view>{"pick ", " and enter"}));
  EXPECT_EQ(split_at_placeholder("{} {}"), (std::pair<std::string_view, std::string_view>{"", " {}"}));
  // Without a placeholder the name follows the whole text.
  EXPECT_EQ(split_at_placeholder("Wähle"), (std::pair<std::string_view, std::string_view>{"Wähle", ""}));
}

}  // namespace
}  // namespace orvelle::ui
