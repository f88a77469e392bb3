// Colours, key names, hit testing, the window's units and the font atlas across scales.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../shell/src/click_areas.h"
#include "../../shell/src/internal.h"
#include "../../shell/src/scale.h"
#include "orvelle/shell/input.h"
#include "orvelle/drawing/embedded_fonts.h"
#include "orvelle/shell/painter.h"
#include "orvelle/utf8.h"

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

// Two sizes that share a baked size at one density part at another; each is baked at its
// own pixel size and drawn at one texel per pixel.
TEST_F(FontTableTest, EachSizeIsBakedAtItsPixelsAtEveryScale) {
  FontTable table;
  table.set_definitions(default_font_definitions());
  ASSERT_TRUE(table.prepare(1));
  auto one = table.choose(PROPORTIONAL, 13.3f, "Wi-Fi");
  EXPECT_EQ(one.font, table.choose(PROPORTIONAL, 13.4f, "Wi-Fi").font);
  EXPECT_FALSE(table.prepare(1)) << "a new text or size started the atlas anew";

  EXPECT_TRUE(table.prepare(2));
  auto small = table.choose(PROPORTIONAL, 13.3f, "Wi-Fi");
  auto large = table.choose(PROPORTIONAL, 13.4f, "Wi-Fi");
  EXPECT_FALSE(table.prepare(2));
  EXPECT_FLOAT_EQ(small.font->FontSize, 26.5f);
  EXPECT_FLOAT_EQ(small.size, 13.25f);
  EXPECT_FLOAT_EQ(large.font->FontSize, 27);
  EXPECT_FLOAT_EQ(large.size, 13.5f);
}

// Faces of the test set-up's fonts (fonts-noto-core, fonts-noto-color-emoji), read whole.
std::optional<FontFace> installed_face(const std::string& file) {
  static std::map<std::string, std::vector<std::uint8_t>> files;
  auto [it, fresh] = files.try_emplace(file);
  if (fresh) {
    std::ifstream in(std::filesystem::path("/usr/share/fonts/truetype/noto") / file, std::ios::binary);
    it->second.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (it->second.empty()) return std::nullopt;
  return FontFace{it->second, 0, 0};
}

// The embedded Latin face in three families, and a finder that knows the script faces by
// block, as the system's catalogue would, asked on demand as the window asks.
struct ScriptFonts {
  FontDefinitions definitions;
  std::shared_ptr<std::vector<char32_t>> asked = std::make_shared<std::vector<char32_t>>();
  bool ready = true;
  ScriptFonts() {
    const drawing::EmbeddedFace& ui = drawing::embedded_faces()[0];
    definitions.faces["ui"] =
        FontFace{std::span(reinterpret_cast<const std::uint8_t*>(ui.bytes.data()), ui.bytes.size())};
    for (std::string_view family : {PROPORTIONAL, MONOSPACE, std::string_view("ui-600")})
      definitions.families[std::string(family)] = {"ui"};
    definitions.find_face = std::make_shared<const FaceFinder>([asked = asked](char32_t c) {
      asked->push_back(c);
      const char* file = c >= 0x0600 && c <= 0x06FF   ? "NotoSansArabic-Regular.ttf"
                         : c >= 0x0590 && c <= 0x05FF ? "NotoSansHebrew-Regular.ttf"
                         : c >= 0x0E00 && c <= 0x0E7F ? "NotoSansThai-Regular.ttf"
                         : c >= 0x0900 && c <= 0x097F ? "NotoSansDevanagari-Regular.ttf"
                         : c >= 0x1F000               ? "NotoColorEmoji.ttf"
                                                      : nullptr;
      return file ? installed_face(file) : std::nullopt;
    });
  }
};

bool all_real(const FontTable::Choice& f, std::string_view text) {
  bool all = true;
  while (!text.empty()) {
    Utf8Char c = next_utf8_char(text);
    text.remove_prefix(std::max<std::size_t>(1, c.length));
    if (c.value > ' ' && !f.font->FindGlyphNoFallback(static_cast<ImWchar>(c.value))) all = false;
  }
  return all;
}

// A name is drawn with real glyphs wherever it is drawn, whatever was drawn before: several of
// its characters found in one face in the same frame, then another size, another family,
// another scale.
TEST_F(FontTableTest, ANameInEveryScriptIsDrawnAlikeInEveryPlaceAndSize) {
  if (!installed_face("NotoSansArabic-Regular.ttf")) GTEST_SKIP() << "fonts-noto-core is not installed";
  const std::string names[] = {"هاتف سارة", "טלפון של שרה", "โทรศัพท์", "फ़ोन", "Sara’s iPhone"};
  ScriptFonts fonts;
  FontTable table;
  table.set_definitions(fonts.definitions);
  ASSERT_TRUE(table.prepare(1));
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(all_real(table.choose(PROPORTIONAL, 24, name), name)) << "where it was first drawn";
    EXPECT_TRUE(all_real(table.choose(PROPORTIONAL, 13, name), name)) << "at another size";
    EXPECT_TRUE(all_real(table.choose("ui-600", 16, name + " sent a wrong code"), name)) << "in another family";
  }
  ASSERT_TRUE(table.prepare(2));
  for (const auto& name : names) EXPECT_TRUE(all_real(table.choose(PROPORTIONAL, 13, name), name)) << name;
  // A character no face has stays the fallback mark, and is asked for once per atlas.
  auto before = fonts.asked->size();
  table.choose(PROPORTIONAL, 13, "\u0D85");
  table.choose(PROPORTIONAL, 20, "\u0D85");
  EXPECT_FALSE(all_real(table.choose(PROPORTIONAL, 13, "\u0D85"), "\u0D85"));
  EXPECT_EQ(fonts.asked->size(), before + 1);
}

// Where the finder answers later (the search runs in the background), the character is
// missing until definitions with the next finder come; then it is drawn.
TEST_F(FontTableTest, ACharacterFoundLaterIsDrawnOnceTheNextDefinitionsCome) {
  if (!installed_face("NotoSansThai-Regular.ttf")) GTEST_SKIP() << "fonts-noto-core is not installed";
  ScriptFonts fonts;
  FontDefinitions pending = fonts.definitions;
  pending.find_face = std::make_shared<const FaceFinder>([](char32_t) { return std::optional<FontFace>(); });
  FontTable table;
  table.set_definitions(pending);
  ASSERT_TRUE(table.prepare(1));
  EXPECT_FALSE(all_real(table.choose(PROPORTIONAL, 14, "โทรศัพท์"), "โทรศัพท์"));
  table.set_definitions(fonts.definitions);
  ASSERT_TRUE(table.prepare(1));
  EXPECT_TRUE(all_real(table.choose(PROPORTIONAL, 14, "โทรศัพท์"), "โทรศัพท์"));
}

// An emoji from the colour face: marked coloured (drawn untinted), about as tall as the text.
TEST_F(FontTableTest, AnEmojiIsAColouredGlyphAtTheTextsSize) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows FreeType reads no PNG strikes; Windows' own emoji face is outlines";
#endif
  if (!installed_face("NotoColorEmoji.ttf")) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  ScriptFonts fonts;
  FontTable table;
  table.set_definitions(fonts.definitions);
  ASSERT_TRUE(table.prepare(1));
  for (float points : {14.f, 28.f}) {
    auto f = table.choose(PROPORTIONAL, points, "Sara’s iPhone 📱");
    const ImFontGlyph* g = f.font->FindGlyphNoFallback(static_cast<ImWchar>(U'📱'));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Colored);
    EXPECT_NEAR(g->Y1 - g->Y0, points, points * 0.35f);
    EXPECT_GT(g->AdvanceX, points * 0.6f);
    EXPECT_LT(g->AdvanceX, points * 1.6f);
  }
}

}  // namespace
}  // namespace orvelle::shell
