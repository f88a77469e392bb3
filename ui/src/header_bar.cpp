/*
 * Draws the window's top bar in one of two modes. In settings it shows a back button and the
 * title; otherwise it shows the logo mark, the name, a settings gear and, when an update badge
 * applies, a quiet button that opens the badge's link. header_bar first raises the screens'
 * overlay_top to the bar's bottom edge, then draws the chosen mode. The logo mark is an SVG
 * rasterised at the frame's pixel density and cached in the App. It is rebuilt only when the theme
 * or the pixel size changes, and main_view's firewall screen reuses it.
 */
#include "orvelle/ui/header_bar.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvelle/drawing/appicon.h"
#include "orvelle/ui/kit.h"
#include "orvelle/ui/app.h"
#include "orvelle/program/i18n.h"
#include "orvelle/program/links.h"
#include "orvelle/program/pc_name.h"
#include "orvelle/program/update.h"

namespace orvelle::ui {

using program::translate;
using program::translate_with;

namespace {

// Side of the logo mark in points; mark_pixels multiplies it by the pixels per point.
constexpr float MARK_POINTS = 24;

void settings_mode(App& app, shell::Frame& frame, shell::Rect rect) {
  const Palette& palette = kit::palette_of(app);
  float cy = rect.center().y, x0 = rect.min.x;
  shell::Rect back{{x0 + 20, cy - 20}, {x0 + 60, cy + 20}};
  auto response = kit::icon_button(app, frame, "header", back, palette, Icon::Back, false, palette.text);
  if (response.response.hovered) kit::tooltip(frame, palette, back, translate("Back"), true);
  // Only the flag changes here; main_view picks the screen from it, so the main screen appears
  // from the next frame.
  if (response.activated) app.show_settings = false;
  kit::line_text(app, frame.painter(), "header/title", {x0 + 70, cy}, shell::Align::LeftCenter, translate("Settings"),
                 {"ui-600", 19}, palette.text);
}

// pc_name is refreshed from the settings just before the screen opens, so the settings screen
// starts from the effective name.
void open_settings(App& app) {
  app.pc_name = program::effective_pc_name(app.settings);
  app.show_settings = true;
}

void main_mode(App& app, shell::Frame& frame, shell::Rect rect) {
  const Palette& palette = kit::palette_of(app);
  auto painter = frame.painter();
  float cy = rect.center().y, x0 = rect.min.x, x1 = rect.max.x;
  // The 24-point square matches MARK_POINTS, so the texture is drawn about one texel per device
  // pixel.
  shell::Rect mark{{x0 + 28, cy - 12}, {x0 + 52, cy + 12}};
  painter.image(logo_mark(app, frame), mark);
  kit::boxes(app).item("header/logo", mark);
  kit::line_text(app, painter, "header/name", {x0 + 62, cy}, shell::Align::LeftCenter, "Orvelle", {"ui-600", 15},
                 palette.text);

  shell::Rect gear{{x1 - 60, cy - 20}, {x1 - 20, cy + 20}};
  auto response = kit::icon_button(app, frame, "header", gear, palette, Icon::Settings, false, palette.text_dim);
  if (response.response.hovered) kit::tooltip(frame, palette, gear, translate("Settings"), true);
  if (response.activated) open_settings(app);

  auto badge = program::header_badge(app.settings.update, app.update.whats_new,
                                     program::language_code(program::current_language()));
  // No badge means nothing more is drawn to the right of the gear.
  if (!badge) return;
  ButtonSpec spec{translate_with(program::badge_label(badge->kind), badge->version), 40, 0, std::nullopt,
                       ButtonKind::Quiet, true};
  shell::Vec2 size = kit::button_size(app, frame, spec);
  // The button's right edge sits 68 points in from the bar's edge: the gear spans x1-60 to x1-20,
  // which leaves an 8-point gap.
  shell::Rect area{{x1 - 68 - size.x, cy - size.y / 2}, {x1 - 68, cy + size.y / 2}};
  if (kit::paint_button(app, frame, "header", spec, area, palette).activated) {
    if (badge->kind == program::UpdateBadge::Kind::WhatsNew) app.update.whats_new.reset();
    program::open_link(badge->url);
  }
}

}  // namespace

// Rounds the mark's device-pixel size and saturates it to the u32 range. Any result below 25 gives
// 24, so NaN, zero and negative densities give 24. For example 0.5 → 12 → 24, 1.5 → 36, and 2 →
// 48.
std::uint32_t mark_pixels(float pixels_per_point) {
  float n = std::round(pixels_per_point * MARK_POINTS);
  std::uint32_t px = 0;
  if (n >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
    px = std::numeric_limits<std::uint32_t>::max();
  } else if (n > 0) {
    px = static_cast<std::uint32_t>(n);
  }
  return px < 25 ? 24 : px;
}

const shell::Texture& logo_mark(App& app, shell::Frame& frame) {
  bool dark = app.palette.is_dark;
  std::uint32_t n = mark_pixels(frame.pixels_per_point());
  if (app.mark_texture && app.mark_texture->dark == dark && app.mark_texture->pixels == n)
    return app.mark_texture->texture;
  RgbaImage picture = drawing::straight_picture(dark ? drawing::MARK_SVG_DARK : drawing::MARK_SVG_LIGHT, n);
  shell::ImageView view{picture.width, picture.height, picture.rgba, false};
  app.mark_texture = App::MarkTexture{frame.load_texture("mark", view, shell::TextureFilter::Linear), dark, n};
  return app.mark_texture->texture;
}

void header_bar(App& app, shell::Frame& frame, shell::Rect rect, bool in_settings) {
  // max keeps any lower overlay_top that an earlier drawer set this frame.
  app.screens.overlay_top = std::max(app.screens.overlay_top, rect.max.y);
  if (in_settings) {
    settings_mode(app, frame, rect);
  } else {
    main_mode(app, frame, rect);
  }
}

}  // namespace orvelle::ui
