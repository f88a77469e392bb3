/*
 * Checks the dark and light palettes colour by colour, then how one is chosen from the appearance
 * setting. It also checks the selection fill and toolkit style derived from a palette. ROWS pairs
 * each Palette member, through a pointer to member, with its expected dark and light colour, so a
 * single loop covers them all. The SystemTheme test catches the listener its watch factory
 * receives, then plays the desktop by calling that listener from another thread and counting
 * repaint requests.
 */
#include "orvelle/ui/palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "counting_repaint.h"
#include "orvelle/ui/system_theme.h"

namespace orvelle::ui {
namespace {

Colour opaque(const char* hex) {
  // Parses six hex digits; "f5d547" gives red 245, green 213 and blue 71, with alpha set to 255.
  auto v = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255};
}


struct Row {
  const char* name;
  // A pointer to member, so the same row is read from both palettes with .* and can also write
  // into a palette.
  Colour Palette::*member;
  Colour dark, light;
};

// The stored bytes; translucent entries are written out already multiplied by alpha.
const Row ROWS[] = {
    {"bg", &Palette::bg, opaque("0d0f12"), opaque("f4f5f7")},
    {"surface", &Palette::surface, opaque("16191e"), opaque("ffffff")},
    {"surface_raised", &Palette::surface_raised, opaque("1e2228"), opaque("ffffff")},
    {"line", &Palette::line, opaque("2a2f37"), opaque("d8dce2")},
    {"line_strong", &Palette::line_strong, opaque("323843"), opaque("c9ced6")},
    {"text", &Palette::text, opaque("f2f4f7"), opaque("12151a")},
    {"text_dim", &Palette::text_dim, opaque("a7afbb"), opaque("4a5260")},
    {"text_faint", &Palette::text_faint, opaque("7f8895"), opaque("616a78")},
    {"accent", &Palette::accent, opaque("f5d547"), opaque("f5d547")},
    {"accent_hover", &Palette::accent_hover, opaque("f8de6a"), opaque("f8de6a")},
    {"accent_pressed", &Palette::accent_pressed, opaque("e3c43a"), opaque("e3c43a")},
    {"accent_text", &Palette::accent_text, opaque("f5d547"), opaque("7a5c00")},
    {"on_accent", &Palette::on_accent, opaque("17150a"), opaque("17150a")},
    {"code_digit", &Palette::code_digit, opaque("f5d547"), opaque("12151a")},
    {"code_tile", &Palette::code_tile, opaque("16191e"), opaque("ffffff")},
    {"code_tile_line", &Palette::code_tile_line, opaque("323843"), opaque("c9ced6")},
    {"code_tile_bar", &Palette::code_tile_bar, {0, 0, 0, 0}, opaque("f5d547")},
    {"info", &Palette::info, opaque("86b4ff"), opaque("1f5fd1")},
    {"success", &Palette::success, opaque("4fd69c"), opaque("0e8452")},
    {"danger", &Palette::danger, opaque("ff8a7a"), opaque("c2352a")},
    {"danger_bg", &Palette::danger_bg, {26, 14, 12, 26}, opaque("fcedeb")},
    {"danger_line", &Palette::danger_line, {89, 48, 43, 89}, opaque("f2c2bc")},
    {"recording", &Palette::recording, opaque("ff8a7a"), opaque("c2352a")},
    {"recording_bg", &Palette::recording_bg, {36, 19, 17, 36}, opaque("fcedeb")},
    {"focus", &Palette::focus, opaque("86b4ff"), opaque("1f5fd1")},
    {"black", &Palette::black, opaque("000000"), opaque("000000")},
    {"toolbar", &Palette::toolbar, {21, 24, 28, 240}, {245, 245, 245, 245}},
    {"toolbar_line", &Palette::toolbar_line, {26, 26, 26, 26}, {2, 2, 3, 26}},
    {"hover", &Palette::hover, {18, 18, 18, 18}, {1, 1, 1, 13}},
    {"pressed", &Palette::pressed, {31, 31, 31, 31}, {2, 2, 2, 23}},
    {"tooltip_bg", &Palette::tooltip_bg, opaque("f2f4f7"), opaque("12151a")},
    {"tooltip_text", &Palette::tooltip_text, opaque("12151a"), opaque("f2f4f7")},
    {"switch_off", &Palette::switch_off, opaque("2a2f37"), opaque("d8dce2")},
    {"knob_off", &Palette::knob_off, opaque("a7afbb"), opaque("ffffff")},
    {"knob_on", &Palette::knob_on, opaque("17150a"), opaque("17150a")},
    {"disabled_bg", &Palette::disabled_bg, opaque("1e2228"), opaque("ebedf0")},
    {"disabled_text", &Palette::disabled_text, opaque("7f8895"), opaque("616a78")},
};

TEST(Palette, EveryColourOfBothVariants) {
  // Adding a row without updating this count, or the other way round, stops the build.
  static_assert(std::size(ROWS) == 37);
  Palette dark = dark_palette(), light = light_palette();
  for (const Row& row : ROWS) {
    EXPECT_EQ(dark.*row.member, row.dark) << "dark " << row.name;
    EXPECT_EQ(light.*row.member, row.light) << "light " << row.name;
  }
  EXPECT_TRUE(dark.is_dark);
  EXPECT_FALSE(light.is_dark);
  // Every member is in the table: a palette with all 37 listed colours equal is equal.
  Palette rebuilt;
  // Starts from a default Palette and sets only the 37 listed members. The comparison with the
  // dark palette would fail if a compared member outside the table differed.
  for (const Row& row : ROWS) rebuilt.*row.member = row.dark;
  EXPECT_EQ(rebuilt, dark);
}

TEST(Palette, ChoiceByAppearance) {
  EXPECT_EQ(palette_for(program::Appearance::Dark, true), dark_palette());
  EXPECT_EQ(palette_for(program::Appearance::Light, false), light_palette());
  // With System, a light desktop selects the light palette and a dark one the dark palette. When
  // the desktop's answer is unknown, the dark palette is used.
  EXPECT_EQ(palette_for(program::Appearance::System, true), light_palette());
  EXPECT_EQ(palette_for(program::Appearance::System, false), dark_palette());
  EXPECT_EQ(palette_for(program::Appearance::System, std::nullopt), dark_palette());
}

TEST(Palette, SelectionFillOfTheAccent) {
  // The accent at alpha 115, premultiplied: 245 × 115 / 255 ≈ 110, 213 → 96 and 71 → 32.
  EXPECT_EQ(selection_fill(dark_palette().accent), (Colour{110, 96, 32, 115}));
}

TEST(Palette, ToolkitStyleTakesTheTextColours) {
  Palette light = light_palette();
  // The style follows the palette's variant flag, its text colours and the selection fill of its
  // accent.
  shell::ToolkitStyle style = toolkit_style(light);
  EXPECT_FALSE(style.dark);
  EXPECT_EQ(style.text, light.text);
  EXPECT_EQ(style.text_faint, light.text_faint);
  EXPECT_EQ(style.selection, selection_fill(light.accent));
}

// A watch that hands its listener to the test, which plays the desktop on another thread.
struct HandOverWatch final : os::AppearanceWatch {};

TEST(SystemTheme, UnknownUntilToldThenFollowsEachChangeWithOneRepaint) {
  os::AppearanceWatch::Listener desktop;
  // The factory gets the listener the theme wants told of changes; the test keeps it and returns
  // an empty watch.
  SystemTheme theme([&desktop](os::AppearanceWatch::Listener listener) {
    desktop = std::move(listener);
    return std::make_unique<HandOverWatch>();
  });
  auto repaint = std::make_shared<testing::CountingRepaint>();
  // Every repaint request from the theme increments the shared counter, which the steps read.
  theme.repaint_on_change(repaint);
  EXPECT_EQ(theme.light(), std::nullopt);  // no answer yet: dark palette
  struct Step {
    std::optional<bool> told;
    int repaints_after;
  };
  // A repeated answer asks for no frame; every change asks for one.
  const Step steps[] = {{true, 1}, {true, 1}, {false, 2}, {std::nullopt, 3}, {std::nullopt, 3}, {true, 4}};
  for (const auto& step : steps) {
    // Each answer comes from its own thread, joined before the checks, so its effect is visible
    // right after the join.
    std::thread([&desktop, &step] { desktop(step.told); }).join();
    EXPECT_EQ(theme.light(), step.told);
    // The repaint count only rises on a change. In the steps, true → 1, true again stays at 1,
    // false → 2, unknown → 3, unknown again stays at 3, and true → 4.
    EXPECT_EQ(repaint->requests.load(), step.repaints_after);
  }
}

}  // namespace
}  // namespace orvelle::ui
