/*
 * Lays out the window each frame. main_view picks one of four screens from the app's flags:
 * firewall explanation, settings, showing or waiting. When the screen changes it drops focus, any
 * pop-up and the scroll grab, then draws the screen and any toast. The settings view stacks three
 * parts. The header comes first, then a clipped content area that scrolls by wheel, scroll bar or
 * Tab focus. Last is a footer with links, the version and an update button, which wraps to two
 * rows on narrow windows. The firewall screen explains the coming network prompt, with a mock of
 * the dialog beside or below the texts.
 */
#include "orvelle/ui/main_view.h"

#include <algorithm>
#include <array>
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
#include "orvelle/program/packaged.h"
#include "orvelle/program/update.h"

namespace orvelle::ui {

using program::translate;

namespace {

constexpr float FOOTER_HEIGHT = 56;
constexpr float CONTENT_MARGIN = 28;
constexpr float TWO_COLUMN_WIDTH = 664;
constexpr float WIDE_FIREWALL_WIDTH = 720;
constexpr float MOCK_WIDTH = 300;
constexpr float MOCK_HEIGHT = 220;
// Wheel deltas given in lines count as 40 points each.
constexpr float WHEEL_LINE_POINTS = 40;
constexpr float FOOTER_ROW = 44;
// A two-row footer adds one button row above the standard footer.
constexpr float FOOTER_TWO_ROWS_HEIGHT = FOOTER_HEIGHT + FOOTER_ROW;
constexpr float SCROLL_BAR_GAP = 10, SCROLL_BAR_WIDTH = 8, SCROLL_THUMB_MIN = 28;
constexpr float SCROLL_INTO_VIEW_MARGIN = 10;

using shell::Rect;
using shell::Vec2;

// Upper case for the caption: ASCII and the accented Latin-1 letters; other scripts have
// no case to change.
std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works on UTF-8 bytes. A 0xC3 lead byte covers U+00C0..U+00FF, so "é" (C3 A9) becomes "É" (C3
  // 89). ÿ (C3 BF) and a lone trailing 0xC3 stay as they are. The continuation bytes of other
  // scripts are never in 'a'..'z', so they pass through unchanged.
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

// Sums the vertical wheel deltas of this frame's events; settings_view subtracts the total from
// its scroll.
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

// The footer's parts: one row when they fit, else the links above the update button and
// the version; links lose their icons before they would leave the window.
struct FooterLayout {
  bool two_rows = false;
  bool link_icons = true;
  float height = FOOTER_HEIGHT;
};

struct FooterLink {
  std::string_view label;
  Icon icon;
  std::string_view url;
};

// Labels are translated at each call, so they follow a language change on the next frame.
std::array<FooterLink, 3> footer_links() {
  return {FooterLink{translate("Send feedback"), Icon::Feedback, program::FEEDBACK_URL},
          FooterLink{translate("Privacy"), Icon::Privacy, program::PRIVACY_URL},
          FooterLink{translate("Terms"), Icon::Terms, program::TERMS_URL}};
}

ButtonSpec footer_link_spec(const FooterLink& link, bool icon) {
  return {std::string(link.label), 40, 0, icon ? std::optional<Icon>(link.icon) : std::nullopt, ButtonKind::Quiet,
          true};
}

// The button is disabled while app.update.receiver holds a value.
ButtonSpec update_spec(const App& app) {
  return {std::string(translate(program::update_status_label(app.update.status))), 40, 0, std::nullopt,
          ButtonKind::Quiet, !app.update.receiver.has_value()};
}

constexpr shell::FontId VERSION_FONT{shell::MONOSPACE, 11};

// One row fits when the left margin 20, the links, a 12 gap and the right part fit the width.
// Example: width 500, links 300, right 200 gives 532 > 500, so two rows. Icons stay because 20 +
// 300 + 16 = 336 ≤ 500.
FooterLayout footer_layout(App& app, shell::Frame& frame, float width) {
  auto painter = frame.painter();
  auto links_width = [&](bool icons) {
    float w = 0;
    // The 4-point gap per link matches the step footer takes between links.
    for (const auto& link : footer_links()) w += kit::button_size(app, frame, footer_link_spec(link, icons)).x + 4;
    return w;
  };
  // The right part is the version plus its 28-point margin; unpackaged builds add the update
  // button and a 16-point gap.
  float right = painter.text_size(version_text(), VERSION_FONT).x + 28;
  if (!program::is_packaged()) right += 16 + kit::button_size(app, frame, update_spec(app)).x;
  FooterLayout layout;
  float links = links_width(true);
  if (20 + links + 12 + right <= width) return layout;
  layout.two_rows = true;
  layout.height = FOOTER_TWO_ROWS_HEIGHT;
  layout.link_icons = 20 + links + 16 <= width;
  return layout;
}

void footer(App& app, shell::Frame& frame, Rect body, const FooterLayout& layout) {
  const Palette& palette = kit::palette_of(app);
  auto painter = frame.painter();
  float x0 = body.min.x, x1 = body.max.x, y1 = body.max.y;
  Rect area{{x0, y1 - layout.height}, {x1, y1}};
  painter.line(area.min, {x1, area.min.y}, {1, palette.line});
  kit::boxes(app).begin("footer", area);
  // cy is always the bottom row's centre. In two rows only the links move up one row, while the
  // version and the update button stay at the bottom.
  float cy = y1 - FOOTER_HEIGHT / 2;
  float links_cy = layout.two_rows ? cy - FOOTER_ROW : cy;

  float x = x0 + 20;
  for (const auto& link : footer_links()) {
    ButtonSpec spec = footer_link_spec(link, layout.link_icons);
    Vec2 size = kit::button_size(app, frame, spec);
    Rect rect{{x, links_cy - size.y / 2}, {x + size.x, links_cy + size.y / 2}};
    if (kit::paint_button(app, frame, "footer", spec, rect, palette).activated)
      program::open_link(std::string(link.url));
    x = rect.max.x + 4;
  }

  std::string version = version_text();
  Vec2 size = painter.text_size(version, VERSION_FONT);
  Rect version_rect{{x1 - 28 - size.x, cy - size.y / 2}, {x1 - 28, cy + size.y / 2}};
  auto response = frame.interact("version", version_rect);
  kit::boxes(app).item("version", version_rect);
  painter.text(version_rect.min, shell::Align::LeftTop, version, VERSION_FONT,
               response.hovered ? palette.text_dim : palette.text_faint);
  if (response.hovered) {
    frame.set_cursor(shell::Cursor::PointingHand);
    kit::tooltip(frame, palette, version_rect, translate("Copy version"));
  }
  bool packaged = program::is_packaged();
  // A click copies the version, the system name and the store, or "direct" when there is no store.
  if (response.clicked) frame.copy_text(copied_version_text(program::installing_store()));

  if (!packaged) {
    ButtonSpec spec = update_spec(app);
    Vec2 button = kit::button_size(app, frame, spec);
    float right = version_rect.min.x - 16;
    Rect rect{{right - button.x, cy - button.y / 2}, {right, cy + button.y / 2}};
    if (kit::paint_button(app, frame, "footer", spec, rect, palette).activated) {
      program::choose_check_for_updates(
          app.update, [&app](std::optional<program::UpdateReceiver>& slot) { check_for_updates(app, slot); });
    }
  }
  kit::boxes(app).end();
}

// The scroll bar right of the content: the thumb drags, a click on the track pages.
void scroll_bar(App& app, shell::Frame& frame, Rect content, float max_scroll) {
  ScreenMemory& memory = app.screens;
  // With nothing to scroll, any grab is dropped and no bar is drawn.
  if (max_scroll <= 0) {
    memory.scroll_grab.reset();
    return;
  }
  const Palette& palette = kit::palette_of(app);
  Rect track{{content.max.x + SCROLL_BAR_GAP, content.min.y + 8},
             {content.max.x + SCROLL_BAR_GAP + SCROLL_BAR_WIDTH, content.max.y - 8}};
  float visible = content.height();
  float thumb_height = std::max(SCROLL_THUMB_MIN, track.height() * visible / (visible + max_scroll));
  float travel = std::max(track.height() - thumb_height, 1.f);
  float& scroll = memory.settings_scroll;
  auto thumb_at = [&] { return Rect::from_min_size({track.min.x, track.min.y + travel * scroll / max_scroll},
                                                   {track.width(), thumb_height}); };
  auto track_response = frame.interact("settings/scroll-track", track);
  Rect thumb = thumb_at();
  auto thumb_response = frame.interact("settings/scroll-thumb", thumb);
  auto pointer = frame.pointer();
  if (thumb_response.pressed && pointer) {
    // The pointer's offset in the thumb is taken on the first pressed frame, so the thumb keeps
    // that offset under the pointer while it is dragged.
    if (!memory.scroll_grab) memory.scroll_grab = pointer->y - thumb.min.y;
    float top = pointer->y - *memory.scroll_grab;
    // Inverse of thumb_at: turns the thumb's top back into a scroll position, then clamps it.
    scroll = std::clamp((top - track.min.y) / travel * max_scroll, 0.f, max_scroll);
    thumb = thumb_at();
  } else {
    memory.scroll_grab.reset();
    if (track_response.clicked && pointer) {
      // A click above the thumb pages up one visible height, and a click below pages down one.
      scroll = std::clamp(scroll + (pointer->y < thumb.min.y ? -visible : visible), 0.f, max_scroll);
      thumb = thumb_at();
    }
  }
  auto painter = frame.painter();
  painter.rect_filled(track, SCROLL_BAR_WIDTH / 2, palette.line);
  bool active = thumb_response.hovered || thumb_response.pressed;
  painter.rect_filled(thumb, SCROLL_BAR_WIDTH / 2, active ? palette.text_dim : palette.text_faint);
  kit::boxes(app).item("settings/scroll-bar", track);
}

void settings_view(App& app, shell::Frame& frame, Rect body) {
  header_bar(app, frame, {body.min, {body.max.x, body.min.y + HEADER_HEIGHT}}, true);
  if (frame.key_pressed(shell::Key::Escape)) app.show_settings = false;
  FooterLayout footer_parts = footer_layout(app, frame, body.width());

  Rect content{{body.min.x + CONTENT_MARGIN, body.min.y + HEADER_HEIGHT},
               {body.max.x - CONTENT_MARGIN, body.max.y - footer_parts.height}};
  if (content.width() > 0 && content.height() > 0) {
    auto columns = content_columns(content.width());
    float& scroll = app.screens.settings_scroll;
    // The wheel scrolls only while the pointer is over the content.
    if (frame.hovered(content)) scroll -= wheel_points(frame);
    // This clamp uses last frame's content height, since this frame's is known only after
    // prefs_screen draws.
    scroll = std::clamp(scroll, 0.f, std::max(0.f, app.screens.settings_height - content.height()));
    float height = 0;
    {
      // The clip object lives only within this block, around the content.
      auto clip = frame.painter().clip(content);
      kit::boxes(app).begin("settings-content", content, true);
      height = prefs_screen(app, frame, {content, columns.two, columns.width, scroll});
      kit::boxes(app).end();
    }
    // Kept for the next frame's wheel clamp.
    app.screens.settings_height = height;
    float max_scroll = std::max(0.f, height - content.height());
    // Tab onto a row out of sight scrolls it into view (from the next frame).
    const KeyboardFocus& focus = app.screens.focus;
    if (focus.moved_by_key() && focus.focused_rect() && focus.focused_id() &&
        focus.focused_id()->starts_with("prefs/")) {
      // The 10-point margin leaves room around the row. For example, a row 30 points above the
      // content scrolls up by 40.
      Rect row = focus.focused_rect()->expand(SCROLL_INTO_VIEW_MARGIN);
      if (row.min.y < content.min.y) scroll -= content.min.y - row.min.y;
      else if (row.max.y > content.max.y) scroll += row.max.y - content.max.y;
    }
    // A final clamp against this frame's height undoes any overshoot from the wheel or the focus
    // step.
    scroll = std::clamp(scroll, 0.f, max_scroll);
    scroll_bar(app, frame, content, max_scroll);
  }
  // Drawn after the content, so that Tab reaches it last.
  footer(app, frame, body, footer_parts);
}

void firewall_screen(App& app, shell::Frame& frame, Rect body) {
  const Palette& palette = kit::palette_of(app);
  auto painter = frame.painter();
  float x0 = body.min.x, y0 = body.min.y;
  Vec2 centre = body.center();

  painter.image(logo_mark(app, frame), {{x0 + 28, y0 + 24}, {x0 + 52, y0 + 48}});
  painter.text({x0 + 62, y0 + 36}, shell::Align::LeftCenter, "Orvelle", {"ui-600", 15}, palette.text);
  // Set directly rather than raised with max, because this screen draws its own logo and name
  // instead of the header bar.
  app.screens.overlay_top = y0 + HEADER_HEIGHT;

  auto layout = firewall_layout(body.width());
  std::string_view title = translate("One question from Windows first");
  std::string_view text = translate(
      "Windows will ask whether Orvelle may use the network. Choose Allow, so your iPhone can reach this PC over "
      "Wi-Fi. Nothing leaves your network.");
  constexpr shell::FontId TITLE_FONT{"ui-600", 26};
  constexpr shell::FontId BODY_FONT{shell::PROPORTIONAL, 15};
  float title_h = painter.text_size(title, TITLE_FONT, layout.text).y;
  float body_h = painter.text_size(text, BODY_FONT, layout.text).y;
  // Height of the text block: title, 12 gap, body, 28 gap and the 48-point button.
  float h = title_h + 12 + body_h + 28 + 48;
  // The mock only pictures what comes; below a short window it would be cut, so it gives way
  // and the texts take the middle of the window alone.
  bool mock = layout.wide || std::max(centre.y - (h + 32 + MOCK_HEIGHT) / 2, y0 + 80) + h + 32 + MOCK_HEIGHT <=
                                 body.max.y - 8;
  // In a wide layout the texts and mock sit side by side, so the taller of the two counts. In a
  // narrow one the mock goes 32 points below the texts, or the texts stand alone.
  float block = layout.wide ? std::max(h, MOCK_HEIGHT) : mock ? h + 32 + MOCK_HEIGHT : h;
  // Centred vertically, but never above y0 + 80. Example: centre 300, h 200 and the mock below
  // gives max(74, 80) = 80. Then 80 + 452 = 532 ≤ 592 for a 600-point window, so the mock shows.
  float top = std::max(centre.y - block / 2, y0 + 80);
  float lx = centre.x - layout.column / 2;
  float texts_top = layout.wide ? top + (block - h) / 2 : top;

  kit::wrapped_text(app, painter, "firewall/title", {lx, texts_top}, layout.text, title, TITLE_FONT, palette.text);
  float body_top = texts_top + title_h + 12;
  kit::wrapped_text(app, painter, "firewall/body", {lx, body_top}, layout.text, text, BODY_FONT, palette.text_dim);
  float button_top = body_top + body_h + 28;
  ButtonSpec spec{std::string(translate("Continue")), 48, 160, std::nullopt, ButtonKind::Primary, true};
  Vec2 size = kit::button_size(app, frame, spec);
  // Continue clears the screen's flag, saves that the firewall was explained without checking the
  // result, and starts the phone link.
  if (kit::paint_button(app, frame, "firewall", spec, Rect::from_min_size({lx, button_top}, size), palette).activated) {
    app.show_firewall_explain = false;
    app.settings.firewall_explained = true;
    (void)program::save_settings(app.settings);
    start_phone_link(app);
  }

  // In a wide layout the mock is 300 points at the column's right. In a narrow one it sits 32
  // points under the button, as wide as the column up to 360.
  float mx = layout.wide ? lx + layout.column - MOCK_WIDTH : lx;
  float my = layout.wide ? top + (block - MOCK_HEIGHT) / 2 : button_top + 48 + 32;
  float mw = layout.wide ? MOCK_WIDTH : std::min(layout.column, 360.f);
  // The button is drawn before this return, so it shows even when the mock gives way.
  if (!mock) return;
  float mr = mx + mw, iw = mw - 40;
  kit::line_text(app, painter, "firewall/caption", {mx, my - 10}, shell::Align::LeftBottom,
                 upper_case(translate("What you’ll see next")), {"ui-600", 12}, palette.text_faint);
  Rect box{{mx, my}, {mr, my + MOCK_HEIGHT}};
  kit::boxes(app).begin("firewall/mock", box);
  painter.rect_filled(box, 14, palette.surface);
  painter.rect_stroke(box, 14, {1, palette.line});
  kit::paint_icon(app, frame, painter, Icon::Firewall, {{mx + 20, my + 20}, {mx + 44, my + 44}},
                  palette.text_dim);
  std::string caption = kit::shown_name(painter, translate("Windows Security"), {"ui-600", 14}, mr - 16 - (mx + 56));
  kit::line_text(app, painter, "firewall/mock-title", {mx + 56, my + 32}, shell::Align::LeftCenter, caption,
                 {"ui-600", 14}, palette.text);
  // Three placeholder text lines, each a share of the inner width at a fixed offset from the
  // mock's top.
  const float lines[][2] = {{68, 0.86f}, {86, 0.7f}, {104, 0.5f}};
  for (auto [line_top, share] : lines)
    painter.rect_filled(Rect::from_min_size({mx + 20, my + line_top}, {share * iw, 8}), 4, palette.line);
  Rect other{{mr - 204, my + 164}, {mr - 124, my + 200}};
  painter.rect_stroke(other, 8, {1, palette.line_strong});
  kit::boxes(app).item("firewall/mock-other", other);
  Rect allow{{mr - 116, my + 164}, {mr - 20, my + 200}};
  // Scales each channel, alpha included, to 60% with rounding, so the ring is a fainter accent;
  // for example 200 becomes 120.
  auto ring_channel = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c * 0.6f + 0.5f, 0.f, 255.f)); };
  Colour a = palette.accent;
  shell::Color ring =
      shell::Color::premultiplied(ring_channel(a.r), ring_channel(a.g), ring_channel(a.b), ring_channel(a.a));
  painter.rect_stroke(allow.expand(4), 12, {2, ring});
  painter.rect_filled(allow, 8, palette.accent);
  kit::boxes(app).item("firewall/mock-allow", allow);
  std::string allow_text = kit::shown_name(painter, translate("Allow"), {"ui-600", 13.5f}, allow.width() - 12);
  painter.text(allow.center(), shell::Align::Center, allow_text, {"ui-600", 13.5f}, palette.on_accent);
  kit::boxes(app).end();
}

}  // namespace

std::string version_text() { return fmt::format("Orvelle {} ({})", program::APP_VERSION, program::APP_BUILD); }

std::string copied_version_text(const std::optional<std::string>& store) {
  return fmt::format("{} · {} · {}", version_text(), os::system_name(), store.value_or("direct"));
}

// The column is the width less 56, capped at 820. Wide layouts keep 340 beside the texts for the
// 300-point mock. Example: width 900 gives column 820, wide, text 480. Width 600 gives column 544
// and narrow.
FirewallLayout firewall_layout(float width) {
  FirewallLayout layout;
  layout.column = std::min(width - 56, 820.f);
  layout.wide = width >= WIDE_FIREWALL_WIDTH;
  layout.text = layout.wide ? layout.column - 340 : layout.column;
  return layout;
}

// From 664 points the content splits into two columns with a 20-point gap, e.g. 700 → two columns
// of 340.
ContentColumns content_columns(float width) {
  if (width >= TWO_COLUMN_WIDTH) return {true, (width - 20) / 2};
  return {false, width};
}

void main_view(App& app, shell::Frame& frame, bool showing, bool phone_connected, double now) {
  Rect body = frame.screen_rect();
  // Each frame app.shared gets the room left for the picture.
  app.shared->preview_room.store(picture_room(frame));
  ScreenMemory& memory = app.screens;
  ScreenKind kind = app.show_firewall_explain ? ScreenKind::Firewall
                    : app.show_settings       ? ScreenKind::Settings
                    : showing                 ? ScreenKind::Showing
                                              : ScreenKind::Waiting;
  if (kind != memory.shown) {
    // What had focus or was open belongs to the screen that went.
    memory.focus.reset();
    memory.pop_up = {};
    memory.scroll_grab.reset();
    memory.shown = kind;
  }
  memory.focus.begin_frame(frame);
  // Boxes are recorded only in QA runs and are cleared at the start of each frame.
  memory.boxes.enabled = app.qa.has_value();
  memory.boxes.clear();
  // Reset each frame before the screens raise it.
  memory.overlay_top = body.min.y + 16;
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
  // The toast is drawn last, over whichever screen is shown.
  if (app.toast) draw_toast(app, frame, body, now);
}

}  // namespace orvelle::ui
