#include "orvelle/ui/main_view.h"

#include <algorithm>
#include <fmt/format.h>

#include "orvelle/program/build_settings.h"
#include "orvelle/program/version.h"
#include "orvelle/ui/header_bar.h"
#include "orvelle/ui/kit.h"
#include "orvelle/ui/app.h"
#include "orvelle/ui/prefs.h"
#include "orvelle/ui/showing.h"
#include "orvelle/ui/waiting.h"
#include "orvelle/program/i18n.h"
#include "orvelle/program/links.h"
#include "orvelle/os/file_manager.h"
#include "orvelle/program/firewall.h"
#include "orvelle/program/network_watch.h"
#include "orvelle/program/update.h"

namespace orvelle::gui {

namespace {

constexpr float FOOTER_HEIGHT = 56;
constexpr float CONTENT_MARGIN = 28;
constexpr float TWO_COLUMN_WIDTH = 664;
constexpr float WIDE_FIREWALL_WIDTH = 720;
constexpr float MOCK_WIDTH = 300;
constexpr float MOCK_HEIGHT = 220;
constexpr float WHEEL_LINE_POINTS = 40;

using shell::Rect;
using shell::Vec2;

// Upper case for the caption: ASCII and the accented Latin-1 letters; other scripts have
// no case to change.
std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 32));
    } else if (c == 0xC3 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      // U+00E0..U+00FE except U+00F7 map to U+00C0..U+00DE.
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) next = static_cast<unsigned char>(next - 0x20);
      out.push_back(static_cast<char>(c));
      out.push_back(static_cast<char>(next));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

float wheel_points(const shell::Frame& frame) {
  float dy = 0;
  for (const auto& e : frame.events()) {
    auto* wheel = std::get_if<shell::WheelEvent>(&e);
    if (!wheel) continue;
    float scale = wheel->unit == shell::WheelUnit::Point ? 1.f : WHEEL_LINE_POINTS;
    dy += wheel->delta.y * scale;
  }
  return dy;
}

void footer(App& app, shell::Frame& frame, Rect body) {
  const Palette& palette = kit::palette_of(app);
  auto painter = frame.painter();
  float x0 = body.min.x, x1 = body.max.x, y1 = body.max.y;
  painter.line({x0, y1 - FOOTER_HEIGHT}, {x1, y1 - FOOTER_HEIGHT}, {1, palette.line});
  float cy = y1 - FOOTER_HEIGHT / 2;

  struct Link {
    std::string_view label;
    Icon icon;
    std::string_view url;
  };
  const Link links[] = {{translate("Send feedback"), Icon::Feedback, FEEDBACK_URL},
                        {translate("Privacy"), Icon::Privacy, PRIVACY_URL},
                        {translate("Terms"), Icon::Terms, TERMS_URL}};
  float x = x0 + 20;
  for (const auto& link : links) {
    ButtonSpec spec{std::string(link.label), 40, 0, link.icon, ButtonKind::Quiet, true};
    Vec2 size = kit::button_size(app, frame, spec);
    Rect rect{{x, cy - size.y / 2}, {x + size.x, cy + size.y / 2}};
    if (kit::paint_button(app, frame, "footer", spec, rect, palette).activated) program::open_link(std::string(link.url));
    x = rect.max.x + 4;
  }

  std::string version = version_text();
  constexpr shell::FontId VERSION_FONT{shell::MONOSPACE, 11};
  Vec2 size = painter.text_size(version, VERSION_FONT);
  Rect version_rect{{x1 - 28 - size.x, cy - size.y / 2}, {x1 - 28, cy + size.y / 2}};
  auto response = frame.interact("version", version_rect);
  painter.text(version_rect.min, shell::Align::LeftTop, version, VERSION_FONT,
               response.hovered ? palette.text_dim : palette.text_faint);
  if (response.hovered) {
    frame.set_cursor(shell::Cursor::PointingHand);
    kit::tooltip(frame, palette, version_rect, translate("Copy version"));
  }
  bool packaged = is_packaged();
  if (response.clicked) frame.copy_text(copied_version_text(packaged));

  if (packaged) return;
  ButtonSpec spec{std::string(translate(program::update_status_label(app.update.status))), 40, 0, std::nullopt,
                  ButtonKind::Quiet, !app.update.receiver.has_value()};
  Vec2 button = kit::button_size(app, frame, spec);
  float right = version_rect.min.x - 16;
  Rect rect{{right - button.x, cy - button.y / 2}, {right, cy + button.y / 2}};
  if (kit::paint_button(app, frame, "footer", spec, rect, palette).activated) {
    program::choose_check_for_updates(app.update,
                                  [&app](std::optional<program::UpdateReceiver>& slot) { check_for_updates(app, slot); });
  }
}

void settings_view(App& app, shell::Frame& frame, Rect body) {
  header_bar(app, frame, {body.min, {body.max.x, body.min.y + HEADER_HEIGHT}}, true);
  if (frame.key_pressed(shell::Key::Escape)) app.show_settings = false;
  footer(app, frame, body);

  Rect content{{body.min.x + CONTENT_MARGIN, body.min.y + HEADER_HEIGHT},
               {body.max.x - CONTENT_MARGIN, body.max.y - FOOTER_HEIGHT}};
  if (content.width() <= 0 || content.height() <= 0) return;
  auto columns = content_columns(content.width());
  float& scroll = app.screens.settings_scroll;
  if (frame.hovered(content)) scroll -= wheel_points(frame);
  scroll = std::max(scroll, 0.f);
  float height = 0;
  {
    auto clip = frame.painter().clip(content);
    height = prefs_screen(app, frame, {content, columns.two, columns.width, scroll});
  }
  float max_scroll = std::max(0.f, height - content.height());
  if (scroll > max_scroll) scroll = max_scroll;
}

void firewall_screen(App& app, shell::Frame& frame, Rect body) {
  const Palette& palette = kit::palette_of(app);
  auto painter = frame.painter();
  float x0 = body.min.x, y0 = body.min.y;
  Vec2 centre = body.center();

  painter.image(logo_mark(app, frame), {{x0 + 28, y0 + 24}, {x0 + 52, y0 + 48}});
  painter.text({x0 + 62, y0 + 36}, shell::Align::LeftCenter, "Orvelle", {"ui-600", 15}, palette.text);

  auto layout = firewall_layout(body.width());
  std::string_view title = translate("One question from Windows first");
  std::string_view text = translate(
      "Windows will ask whether Orvelle may use the network. Choose Allow, so your iPhone can reach this PC over "
      "Wi-Fi. Nothing leaves your network.");
  constexpr shell::FontId TITLE_FONT{"ui-600", 26};
  constexpr shell::FontId BODY_FONT{shell::PROPORTIONAL, 15};
  float title_h = painter.text_size(title, TITLE_FONT, layout.text).y;
  float body_h = painter.text_size(text, BODY_FONT, layout.text).y;
  float h = title_h + 12 + body_h + 28 + 48;
  float block = layout.wide ? std::max(h, MOCK_HEIGHT) : h + 32 + MOCK_HEIGHT;
  float top = std::max(centre.y - block / 2, y0 + 80);
  float lx = centre.x - layout.column / 2;
  float texts_top = layout.wide ? top + (block - h) / 2 : top;

  painter.text_wrapped({lx, texts_top}, layout.text, title, TITLE_FONT, palette.text);
  float body_top = texts_top + title_h + 12;
  painter.text_wrapped({lx, body_top}, layout.text, text, BODY_FONT, palette.text_dim);
  float button_top = body_top + body_h + 28;
  ButtonSpec spec{std::string(translate("Continue")), 48, 160, std::nullopt, ButtonKind::Primary, true};
  Vec2 size = kit::button_size(app, frame, spec);
  if (kit::paint_button(app, frame, "firewall", spec, Rect::from_min_size({lx, button_top}, size), palette).activated) {
    app.show_firewall_explain = false;
    app.settings.firewall_explained = true;
    (void)save_settings(app.settings);
    start_phone_link(app);
  }

  float mx = layout.wide ? lx + layout.column - MOCK_WIDTH : lx;
  float my = layout.wide ? top + (block - MOCK_HEIGHT) / 2 : button_top + 48 + 32;
  float mw = layout.wide ? MOCK_WIDTH : std::min(layout.column, 360.f);
  float mr = mx + mw, iw = mw - 40;
  painter.text({mx, my - 10}, shell::Align::LeftBottom, upper_case(translate("What you’ll see next")),
               {"ui-600", 12}, palette.text_faint);
  Rect box{{mx, my}, {mr, my + MOCK_HEIGHT}};
  painter.rect_filled(box, 14, palette.surface);
  painter.rect_stroke(box, 14, {1, palette.line});
  kit::paint_icon(app, frame, painter, Icon::Firewall, {{mx + 20, my + 20}, {mx + 44, my + 44}},
                  palette.text_dim);
  painter.text({mx + 56, my + 32}, shell::Align::LeftCenter, translate("Windows Security"), {"ui-600", 14},
               palette.text);
  const float lines[][2] = {{68, 0.86f}, {86, 0.7f}, {104, 0.5f}};
  for (auto [line_top, share] : lines)
    painter.rect_filled(Rect::from_min_size({mx + 20, my + line_top}, {share * iw, 8}), 4, palette.line);
  painter.rect_stroke({{mr - 204, my + 164}, {mr - 124, my + 200}}, 8, {1, palette.line_strong});
  Rect allow{{mr - 116, my + 164}, {mr - 20, my + 200}};
  auto ring_channel = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c * 0.6f + 0.5f, 0.f, 255.f)); };
  Colour a = palette.accent;
  shell::Color ring = shell::Color::premultiplied(ring_channel(a.r), ring_channel(a.g), ring_channel(a.b), ring_channel(a.a));
  painter.rect_stroke(allow.expand(4), 12, {2, ring});
  painter.rect_filled(allow, 8, palette.accent);
  painter.text(allow.center(), shell::Align::Center, translate("Allow"), {"ui-600", 13.5f}, palette.on_accent);
}

}  // namespace

std::string version_text() { return fmt::format("Orvelle {} ({})", APP_VERSION, APP_BUILD); }

std::string copied_version_text(bool packaged) {
  return fmt::format("{} · {} · {}", version_text(), os::system_name(), packaged ? "Microsoft Store" : "direct");
}

FirewallLayout firewall_layout(float width) {
  FirewallLayout layout;
  layout.column = std::min(width - 56, 820.f);
  layout.wide = width >= WIDE_FIREWALL_WIDTH;
  layout.text = layout.wide ? layout.column - 340 : layout.column;
  return layout;
}

ContentColumns content_columns(float width) {
  if (width >= TWO_COLUMN_WIDTH) return {true, (width - 20) / 2};
  return {false, width};
}

void main_view(App& app, shell::Frame& frame, bool showing, bool phone_connected, double now) {
  Rect body = frame.screen_rect();
  app.screens.focus.begin_frame(frame);
  if (app.show_firewall_explain) {
    firewall_screen(app, frame, body);
  } else if (app.show_settings) {
    settings_view(app, frame, body);
  } else if (showing) {
    showing_screen(app, frame, body, now);
  } else {
    // The next phone starts with a fresh texture.
    if (!phone_connected) app.phone_texture.reset();
    waiting_screen(app, frame, body);
  }
  if (app.toast) draw_toast(app, frame, body, now);
}

}  // namespace orvelle::gui
