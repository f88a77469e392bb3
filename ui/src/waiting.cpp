#include "orvelle/ui/waiting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "orvelle/program/build_settings.h"
#include "orvelle/link/connection_code.h"
#include "orvelle/ui/screen_focus.h"
#include "orvelle/ui/header_bar.h"
#include "orvelle/ui/kit.h"
#include "orvelle/ui/app.h"
#include "orvelle/program/i18n.h"
#include "orvelle/program/links.h"
#include "orvelle/utf8.h"
#include "orvelle/program/firewall.h"
#include "orvelle/program/network_watch.h"
#include "orvelle/drawing/qr_code.h"

namespace orvelle::gui {

namespace {

using shell::Align;
using shell::FontId;
using namespace std::chrono_literals;

constexpr auto ANIMATION_FRAME = 33ms;
constexpr auto CARD_FRAME = 500ms;
constexpr double TOP_CARD_SECONDS = 60;
constexpr double FLOATING_CARD_SECONDS = 8.0;

constexpr FontId UI_600(float size) { return {"ui-600", size}; }
constexpr FontId UI_500(float size) { return {"ui-500", size}; }
constexpr FontId MONO_600(float size) { return {"mono-600", size}; }
constexpr FontId BODY(float size) { return {shell::PROPORTIONAL, size}; }

// Each channel scaled, as the animations and tinted circles need.
Colour scaled(Colour c, float k) { return c.multiply(k); }

// A canvas that measures and draws nothing: for a card's height before the layout.
class MeasureCanvas final : public Canvas {
 public:
  explicit MeasureCanvas(shell::Painter painter) : painter_(painter) {}
  void rect_filled(Rect, float, Colour) override {}
  void rect_stroke(Rect, float, shell::Stroke) override {}
  void circle_filled(Vec2, float, Colour) override {}
  Vec2 text_size(std::string_view text, FontId font, float wrap) override { return painter_.text_size(text, font, wrap); }
  void text(Vec2, std::string_view, FontId, float, Colour) override {}
  void icon(Icon, Rect, Colour) override {}

 private:
  shell::Painter painter_;
};

struct Screen {
  App& app;
  shell::Frame& frame;
  shell::Painter painter;
  FrameCanvas canvas;
  WidgetContext widgets;
  Palette palette;
  Rect rect;
  float cx, w, h;
  double t;

  Screen(App& a, shell::Frame& f, Rect r)
      : app(a),
        frame(f),
        painter(f.painter()),
        canvas(f, a.screens.icons, painter),
        widgets{f, canvas, screen_focus(f), "waiting"},
        palette(kit::palette_of(a)),
        rect(r),
        cx(r.center().x),
        w(r.width()),
        h(r.height()),
        t(f.time()) {}

  void icon(Icon which, Vec2 centre, float side, Colour tint) {
    canvas.icon(which, Rect::from_center_size(centre, {side, side}), tint);
  }

  Rect secondary_button(std::string_view label, std::optional<Icon> with, Vec2 top_left_or_centre, bool centred_x,
                        bool enabled, bool* clicked, bool* hovered = nullptr) {
    ButtonSpec spec{std::string(label), 40, 0, with, ButtonKind::Secondary, enabled};
    Vec2 size = button_size(spec, canvas);
    Vec2 min = centred_x ? Vec2{top_left_or_centre.x - size.x / 2, top_left_or_centre.y} : top_left_or_centre;
    Rect button = Rect::from_min_size(min, size);
    auto response = paint_button(widgets, spec, button, palette);
    if (clicked) *clicked = response.activated;
    if (hovered) *hovered = response.response.hovered;
    return button;
  }
};

std::string device_name(SharedState& shared) { return shared.device_name.get().value_or(std::string{}); }

// ---- connecting ----

void progress_row(Screen& s) {
  float row_y = s.rect.max.y - 32;
  const std::string_view labels[3] = {translate("Find"), translate("Code"), translate("Show")};
  float widths[3];
  float row = 3 * 32 + 2 * 40;
  for (int i = 0; i < 3; ++i) {
    widths[i] = s.painter.text_size(labels[i], UI_600(13.5f)).x;
    row += widths[i];
  }
  float x = s.cx - row / 2;
  for (int i = 0; i < 3; ++i) {
    Vec2 centre{x + 12, row_y};
    if (i < 2) {
      s.painter.circle_filled(centre, 12, scaled(s.palette.success, 0.18f));
      s.icon(Icon::Check, centre, 15, s.palette.success);
    } else {
      s.painter.circle_stroke(centre, 11, {2, s.palette.info});
      s.painter.text(centre, Align::Center, "3", MONO_600(12), s.palette.info);
    }
    s.painter.text({x + 32, row_y}, Align::LeftCenter, labels[i], UI_600(13.5f), s.palette.text);
    x += 32 + widths[i] + 40;
  }
}

void connecting_state(Screen& s) {
  std::string name = device_name(*s.app.shared);
  float cy = s.rect.center().y - 120;
  s.icon(Icon::Iphone, {s.cx - 70, cy + 26}, 44, s.palette.text_dim);
  s.icon(Icon::Pc, {s.cx + 70, cy + 26}, 52, s.palette.text_dim);
  for (int i = 0; i < 3; ++i) {
    float k = dot_brightness(s.t, 0.2 * i);
    s.painter.circle_filled({s.cx - 16 + 16.f * static_cast<float>(i), cy + 26}, 4, scaled(s.palette.info, k));
  }
  s.frame.request_repaint_after(ANIMATION_FRAME);

  std::string title = translate_with("Connecting to {}…", name);
  float wrap = std::max(s.w - 64, 1.f);
  Vec2 title_size = s.painter.text_size(title, UI_600(26), wrap);
  Rect title_box = s.painter.text_wrapped({s.cx - title_size.x / 2, cy + 80}, wrap, title, UI_600(26), s.palette.text);
  float sub_top = title_box.max.y + 8;
  s.painter.text({s.cx, sub_top}, Align::CenterTop, translate("Keep Orvelle open on your iPhone"), BODY(15),
                 s.palette.text_faint);
  bool cancel = false;
  s.secondary_button(translate("Cancel"), std::nullopt, {s.cx, sub_top + 46}, true, true, &cancel);
  if (cancel) disconnect_phone(*s.app.shared);

  float divider = s.rect.max.y - 64;
  s.painter.line({s.rect.min.x, divider}, {s.rect.max.x, divider}, {1, s.palette.line});
  progress_row(s);
}

// ---- waiting ----

void qr_block(Screen& s, float band_top) {
  float ymid = (band_top + s.rect.max.y - 28) / 2;
  Rect box{{s.rect.max.x - 96, ymid - 34}, {s.rect.max.x - 28, ymid + 34}};
  std::string_view line1 = translate("No iPhone app yet?");
  std::string_view line2 = translate("Scan with the iPhone camera");
  float w1 = s.painter.text_size(line1, UI_600(13.5f)).x, w2 = s.painter.text_size(line2, BODY(12)).x;
  float text_left = box.min.x - 14 - std::max(w1, w2);
  s.painter.text({text_left, ymid - 1}, Align::LeftBottom, line1, UI_600(13.5f), s.palette.text);
  s.painter.text({text_left, ymid + 1}, Align::LeftTop, line2, BODY(12), s.palette.text_faint);

  if (!s.app.qr_texture) {
    auto symbol = encode_qr(DOWNLOAD_URL);
    if (!symbol) {
      std::fputs("short URL\n", stderr);
      std::abort();
    }
    auto pixels = qr_pixels(*symbol);
    auto side = static_cast<std::uint32_t>(symbol->size);
    s.app.qr_texture = s.frame.load_texture("qr", {side, side, pixels, false}, shell::TextureFilter::Nearest);
  }
  s.painter.rect_filled(box, 10, shell::WHITE);
  const shell::Texture& qr = *s.app.qr_texture;
  s.painter.image(qr, qr_image_rect(box.shrink(6), static_cast<int>(qr.width()), s.frame.pixels_per_point()));

  Rect area{{std::min(text_left, box.min.x), box.min.y}, box.max};
  auto response = s.frame.interact("waiting/qr", area);
  if (response.hovered) {
    s.frame.set_cursor(shell::Cursor::PointingHand);
    kit::tooltip(s.frame, s.palette, area, DOWNLOAD_URL);
  }
  if (response.clicked) program::open_link(std::string(DOWNLOAD_URL));
}

void steps(Screen& s, float band_top, float text_block_left) {
  float ymid = (band_top + s.rect.max.y - 28) / 2;
  float x0 = s.rect.min.x + 28;
  float available = std::max(text_block_left - 24 - x0, 0.f);
  float cw = available / 3;
  float tw = std::max(cw - 46, 40.f);
  const std::pair<std::string_view, std::string_view> texts[3] = {
      {translate("Find this PC"), translate("In the Orvelle app on your iPhone")},
      {translate("Type the code"), translate("The 4 digits above, once per PC")},
      {translate("Tap Show"), translate("Then Start Broadcast")},
  };
  for (int i = 0; i < 3; ++i) {
    float x = x0 + static_cast<float>(i) * cw;
    Vec2 centre{x + 12, ymid};
    s.painter.circle_stroke(centre, 12, {1, s.palette.line_strong});
    s.painter.text(centre, Align::Center, std::to_string(i + 1), MONO_600(12), s.palette.text_dim);
    Vec2 title = s.painter.text_size(texts[i].first, UI_600(13.5f), tw);
    Vec2 body = s.painter.text_size(texts[i].second, BODY(12), tw);
    float top = ymid - (title.y + 2 + body.y) / 2;
    s.painter.text_wrapped({x + 34, top}, tw, texts[i].first, UI_600(13.5f), s.palette.text);
    s.painter.text_wrapped({x + 34, top + title.y + 2}, tw, texts[i].second, BODY(12), s.palette.text_faint);
  }
}

void wifi_line(Screen& s) {
  float y = s.rect.max.y - 16;
  auto ssid = s.app.shared->ssid.get();
  std::string text1 = ssid ? translate_with("iPhone must be on Wi-Fi “{}”", *ssid)
                           : std::string(translate("iPhone must be on the same Wi-Fi as this PC"));
  std::string_view text2 = translate("Stays on this network · no account");
  float w1 = s.painter.text_size(text1, BODY(11.5f)).x, w2 = s.painter.text_size(text2, BODY(11.5f)).x;
  float x = s.cx - (w1 + w2 + 62) / 2;
  s.icon(Icon::Wifi, {x + 6.5f, y}, 13, s.palette.text_faint);
  x += 19;
  s.painter.text({x, y}, Align::LeftCenter, text1, BODY(11.5f), s.palette.text_faint);
  x += w1 + 24;
  s.icon(Icon::Lock, {x + 6.5f, y}, 13, s.palette.text_faint);
  x += 19;
  s.painter.text({x, y}, Align::LeftCenter, text2, BODY(11.5f), s.palette.text_faint);
}

// The name line's three parts as one wrapped, centred block.
struct NamePart {
  std::string_view text;
  FontId font;
  Colour colour;
};

std::vector<std::vector<NamePart>> name_lines(Screen& s, const std::vector<NamePart>& parts, float wrap) {
  std::vector<std::vector<NamePart>> lines(1);
  float used = 0;
  for (const NamePart& part : parts) {
    if (part.text.empty()) continue;
    float width = s.painter.text_size(part.text, part.font).x;
    if (!lines.back().empty() && used + width > wrap) {
      lines.emplace_back();
      used = 0;
    }
    lines.back().push_back(part);
    used += width;
  }
  return lines;
}

float line_height(Screen& s, const std::vector<NamePart>& line, float wrap) {
  float height = 0;
  for (const NamePart& part : line) height = std::max(height, s.painter.text_size(part.text, part.font, wrap).y);
  return height;
}

float name_line_height(Screen& s, const std::vector<NamePart>& parts, float wrap) {
  float height = 0;
  for (const auto& line : name_lines(s, parts, wrap)) height += line_height(s, line, wrap);
  return height;
}

void draw_name_line(Screen& s, const std::vector<NamePart>& parts, float wrap, float top) {
  for (const auto& line : name_lines(s, parts, wrap)) {
    float height = line_height(s, line, wrap);
    if (line.size() == 1) {
      Vec2 size = s.painter.text_size(line[0].text, line[0].font, wrap);
      s.painter.text_wrapped({s.cx - size.x / 2, top}, wrap, line[0].text, line[0].font, line[0].colour);
    } else {
      float total = 0;
      for (const NamePart& part : line) total += s.painter.text_size(part.text, part.font).x;
      float x = s.cx - total / 2;
      // Parts share a bottom line, so the larger name and the smaller words sit on one base.
      for (const NamePart& part : line) {
        Rect box = s.painter.text({x, top + height}, Align::LeftBottom, part.text, part.font, part.colour);
        x = box.max.x;
      }
    }
    top += height;
  }
}

std::string shown_pc_name(const App& app) {
  if (app.settings.pc_name && !trim_unicode_space(*app.settings.pc_name).empty()) return *app.settings.pc_name;
  return default_pc_name();
}

void floating_card(Screen& s, const NoticeView& view) {
  s.frame.request_repaint_after(CARD_FRAME);
  auto layer = s.frame.painter();
  float w = std::min(s.w - 32, 470.f);
  float left = s.cx - w / 2, top = s.rect.min.y + 14;
  float text_width = w - 92;
  Vec2 title = layer.text_size(view.title, UI_600(14), text_width);
  Vec2 body = layer.text_size(view.body, BODY(13.5f), text_width);
  float height = title.y + 2 + body.y + 28;
  Rect card = Rect::from_min_size({left, top}, {w, height});
  // The shadow's blur as stacked rings fading outward.
  Rect shadow{{card.min.x, card.min.y + 8}, {card.max.x, card.max.y + 8}};
  constexpr int STEPS = 8;
  for (int i = STEPS; i >= 1; --i) {
    float spread = 24.f * static_cast<float>(i) / STEPS / 2;
    layer.rect_filled(shadow.expand(spread), 14 + spread, shell::Color::premultiplied(0, 0, 0, 89 / STEPS + 1));
  }
  layer.rect_filled(card, 14, s.palette.surface_raised);
  layer.rect_stroke(card, 14, {1, s.palette.line});
  s.canvas.icon(Icon::Disconnect, Rect::from_min_size({left + 16, top + 14}, {20, 20}), s.palette.danger);
  layer.text_wrapped({left + 48, top + 14}, text_width, view.title, UI_600(14), s.palette.text);
  layer.text_wrapped({left + 48, top + 14 + title.y + 2}, text_width, view.body, BODY(13.5f), s.palette.text_dim);
  Rect close = Rect::from_min_size({left + w - 40, top + 8}, {32, 32});
  auto response = icon_button(s.widgets, close, s.palette, Icon::Close, false, s.palette.text_dim);
  if (response.response.hovered) kit::tooltip(s.frame, s.palette, close, translate("Close"));
  if (response.activated) s.app.shared->notice.set(std::nullopt);
}

void fix_network_access(App& app) {
  app.firewall_fix_started = true;
  std::thread(fix_firewall_rule, app.shared).detach();
}

void waiting_state(Screen& s) {
  Rect r = s.rect;
  WaitingLayout layout = waiting_layout(s.w, s.h);
  float band_top = r.max.y - layout.band_height;
  float hb = r.min.y + HEADER_HEIGHT;

  auto stored = s.app.shared->notice.get();
  std::optional<NoticeView> notice;
  if (stored) notice = visible_notice(stored->first, stored->second, SharedState::Clock::now(), s.app.shared->ssid.get());
  bool blocked = s.app.shared->firewall_blocked.load();
  bool top_card = !blocked && notice && notice->place == NoticeView::Place::Top;
  float card_width = std::min(s.w - 56, 560.f);

  MeasureCanvas measure(s.painter);
  float slot = 46;
  if (blocked) {
    slot = notice_card(measure, s.cx, 0, card_width, translate("Windows Firewall blocks Orvelle"),
                       translate("iPhones can’t reach this PC until Orvelle may use the network."), 200, s.palette)
               .height() + 26;
  } else if (top_card) {
    slot = notice_card(measure, s.cx, 0, card_width, notice->title, notice->body, 0, s.palette).height() + 26;
  }

  std::string pc_name = shown_pc_name(s.app);
  auto [before, after] = split_at_placeholder(translate("On your iPhone, pick {} and enter"));
  std::vector<NamePart> parts = {{before, BODY(22), s.palette.text_dim},
                                 {pc_name, UI_600(30), s.palette.text},
                                 {after, BODY(22), s.palette.text_dim}};
  float wrap = std::max(std::min(s.w - 56, 760.f), 1.f);
  float name_height = name_line_height(s, parts, wrap);
  float column = slot + name_height + 26 + layout.tile_height + 26 + 40;
  float y0 = std::max((hb + band_top) / 2 - column / 2, hb + 8);

  if (layout.wide) {
    s.painter.line({r.min.x, band_top}, {r.max.x, band_top}, {1, s.palette.line});
    qr_block(s, band_top);
    float box_left = r.max.x - 96;
    float w1 = s.painter.text_size(translate("No iPhone app yet?"), UI_600(13.5f)).x;
    float w2 = s.painter.text_size(translate("Scan with the iPhone camera"), BODY(12)).x;
    steps(s, band_top, box_left - 14 - std::max(w1, w2));
  }
  wifi_line(s);

  if (blocked) {
    Rect card = notice_card(s.canvas, s.cx, y0, card_width, translate("Windows Firewall blocks Orvelle"),
                            translate("iPhones can’t reach this PC until Orvelle may use the network."), 200,
                            s.palette);
    ButtonSpec spec{std::string(translate("Fix network access")), 40, 0, Icon::Firewall, ButtonKind::Secondary,
                    !s.app.firewall_fix_started};
    Vec2 size = button_size(spec, s.canvas);
    Rect button{{card.max.x - 12 - size.x, card.center().y - size.y / 2}, {card.max.x - 12, card.center().y + size.y / 2}};
    if (paint_button(s.widgets, spec, button, s.palette).activated && !s.app.firewall_fix_started)
      fix_network_access(s.app);
  } else if (top_card) {
    notice_card(s.canvas, s.cx, y0, card_width, notice->title, notice->body, 0, s.palette);
  } else {
    std::string_view text = translate("Waiting for your iPhone");
    float text_width = s.painter.text_size(text, UI_500(13.5f)).x;
    float x = s.cx - (text_width + 18) / 2;
    Vec2 dot{x + 4, y0 + 10};
    s.painter.circle_filled(dot, 4, s.palette.accent);
    float q = static_cast<float>(std::fmod(s.t, 1.8) / 1.8);
    if (q < 0) q += 1;
    s.painter.circle_stroke(dot, 4 + 8 * q, {2, scaled(s.palette.accent, (1 - q) * 0.55f)});
    s.painter.text({x + 18, y0 + 10}, Align::LeftCenter, text, UI_500(13.5f), s.palette.text_dim);
    s.frame.request_repaint_after(ANIMATION_FRAME);
  }

  draw_name_line(s, parts, wrap, y0 + slot);

  float tiles_top = y0 + slot + name_height + 26;
  std::string code = s.app.shared->code.get();
  float first = s.cx - (4 * layout.tile_width + 3 * layout.gap) / 2;
  std::size_t n = 0;
  for (std::size_t i = 0; i < code.size() && n < 4; ++n) {
    // One character may be several bytes; a code is meant to be digits.
    std::size_t len = std::max<std::size_t>(next_utf8_char(std::string_view(code).substr(i)).length, 1);
    std::string_view ch = std::string_view(code).substr(i, len);
    i += len;
    float left = first + static_cast<float>(n) * (layout.tile_width + layout.gap);
    Rect tile = Rect::from_min_size({left, tiles_top}, {layout.tile_width, layout.tile_height});
    s.painter.rect_filled(tile, layout.radius, s.palette.code_tile);
    s.painter.rect_stroke(tile, layout.radius, {1, s.palette.code_tile_line});
    if (s.palette.code_tile_bar != shell::TRANSPARENT)
      s.painter.rect_filled({{tile.min.x + 14, tile.max.y - 16}, {tile.max.x - 14, tile.max.y - 10}}, 3,
                            s.palette.code_tile_bar);
    s.painter.text(tile.center(), Align::Center, ch, MONO_600(layout.digit), s.palette.code_digit);
  }

  bool new_code = false, hovered = false;
  Rect button = s.secondary_button(translate("New code"), Icon::NewCode, {s.cx, tiles_top + layout.tile_height + 26},
                                   true, true, &new_code, &hovered);
  if (hovered) kit::tooltip(s.frame, s.palette, button, translate("Phones that saved the old code will ask for the new one"));
  if (new_code) {
    store_new_code(*s.app.shared);
    s.app.shared->notice.set(std::nullopt);
  }

  if (notice && notice->place == NoticeView::Place::Floating) floating_card(s, *notice);
}

}  // namespace

std::optional<NoticeView> visible_notice(const Notice& notice, SharedState::Clock::time_point set_at,
                                         SharedState::Clock::time_point now, const std::optional<std::string>& ssid) {
  using Kind = Notice::Kind;
  double elapsed = std::chrono::duration<double>(now - set_at).count();
  bool future = set_at > now;
  auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - set_at).count();
  bool top_fresh = future || whole_seconds < static_cast<long long>(TOP_CARD_SECONDS);
  bool floating_fresh = elapsed <= FLOATING_CARD_SECONDS;
  switch (notice.kind) {
    case Kind::WrongCode:
      if (!top_fresh) return std::nullopt;
      return NoticeView{NoticeView::Place::Top, translate_with("{} sent a wrong code", notice.phone),
                        std::string(translate("The code here is right. Type it again on the iPhone."))};
    case Kind::NewCode:
      if (!top_fresh) return std::nullopt;
      return NoticeView{NoticeView::Place::Top, std::string(translate("Too many wrong codes")),
                        std::string(translate("This PC picked a new code. Type the new one on your iPhone."))};
    case Kind::ListenFailed:
      return NoticeView{NoticeView::Place::Top, std::string(translate("Orvelle is already open")),
                        std::string(translate(
                            "Another Orvelle on this PC is using the network port. Close it, then open this one again."))};
    case Kind::AdvertiseFailed:
      return NoticeView{NoticeView::Place::Top, std::string(translate("iPhones can’t find this PC")),
                        std::string(translate("Connect this PC to Wi-Fi, then open Orvelle again."))};
    case Kind::LeftWifi:
      if (!floating_fresh) return std::nullopt;
      return NoticeView{NoticeView::Place::Floating, translate_with("{} left the Wi-Fi", notice.phone),
                        ssid ? translate_with("Rejoin “{}” on the iPhone, then tap Show again.", *ssid)
                             : std::string(translate("Bring it back to this PC’s Wi-Fi, then tap Show again."))};
    case Kind::Lost:
      if (!floating_fresh) return std::nullopt;
      return NoticeView{NoticeView::Place::Floating, translate_with("Lost the connection to {}", notice.phone),
                        std::string(translate("Tap Show on the iPhone to connect again."))};
  }
  return std::nullopt;
}

WaitingLayout waiting_layout(float width, float height) {
  WaitingLayout layout;
  layout.wide = width >= 640;
  layout.band_height = layout.wide ? 112 : 40;
  if (height < 520) {
    layout.tile_width = 62, layout.tile_height = 82, layout.gap = 10, layout.digit = 56, layout.radius = 14;
  } else if (width < 720) {
    layout.tile_width = 80, layout.tile_height = 104, layout.gap = 12, layout.digit = 72, layout.radius = 16;
  } else {
    layout.tile_width = 104, layout.tile_height = 136, layout.gap = 14, layout.digit = 96, layout.radius = 20;
  }
  return layout;
}

float dot_brightness(double t, double delay) {
  double p = std::fmod(t - delay, 0.9) / 0.9;
  if (p < 0) p += 1;  // before the dot's first period: the same phase as a period later
  return static_cast<float>((1 - std::abs(2 * p - 1)) * 0.75 + 0.25);
}

shell::Rect qr_image_rect(shell::Rect inner, int modules, float ppp) {
  if (modules <= 0 || ppp <= 0) return {inner.center(), inner.center()};
  float m = std::max(std::floor(inner.width() * ppp / static_cast<float>(modules)) / ppp, 1 / ppp);
  float side = static_cast<float>(modules) * m;
  Vec2 min = inner.center() - Vec2{side / 2, side / 2};
  min = {std::round(min.x * ppp) / ppp, std::round(min.y * ppp) / ppp};
  return Rect::from_min_size(min, {side, side});
}

std::pair<std::string_view, std::string_view> split_at_placeholder(std::string_view text) {
  auto at = text.find("{}");
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 2)};
}

void waiting_screen(App& app, shell::Frame& frame, shell::Rect rect) {
  Screen s(app, frame, rect);
  header_bar(app, frame, {rect.min, {rect.max.x, rect.min.y + HEADER_HEIGHT}}, false);
  if (phone_connected(*app.shared))
    connecting_state(s);
  else
    waiting_state(s);
}

}  // namespace orvelle::gui
