/*
 * Draws the screen shown while no picture arrives: the connecting state once a phone is connected,
 * otherwise the waiting state. The waiting state centres a column of status line or notice card,
 * the PC's name line, four code tiles and a New code button between the header and a band that, in
 * a wide window, holds three steps and a QR code, with a Wi-Fi line at the bottom. Sizes come from
 * waiting_layout, then a fitting pass gives way when the column is too tall. visible_notice turns
 * the shared notice into a timed top or floating card, and drawn parts are recorded in
 * app.screens.boxes.
 */
#include "orvelle/ui/waiting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "orvelle/program/build_settings.h"
#include "orvelle/link/connection_code.h"
#include "orvelle/ui/header_bar.h"
#include "orvelle/ui/kit.h"
#include "orvelle/ui/app.h"
#include "orvelle/program/i18n.h"
#include "orvelle/program/links.h"
#include "orvelle/program/pc_name.h"
#include "orvelle/utf8.h"
#include "orvelle/program/firewall.h"
#include "orvelle/program/network_watch.h"
#include "orvelle/drawing/qr_code.h"

namespace orvelle::ui {

using program::translate;
using program::translate_with;

namespace {

using shell::Align;
using shell::FontId;
using namespace std::chrono_literals;

// Redraw interval of the animated dots and the status pulse, about 30 per second.
constexpr auto ANIMATION_FRAME = 33ms;
// The floating card redraws twice a second so it disappears soon after its eight seconds.
constexpr auto CARD_FRAME = 500ms;
// Top cards stay 60 whole seconds, floating cards 8 seconds; see visible_notice.
constexpr double TOP_CARD_SECONDS = 60;
constexpr double FLOATING_CARD_SECONDS = 8.0;
// Column gaps: the usual gap, the least the fitting pass first shrinks to, and the last-resort
// least.
constexpr float COLUMN_GAP = 26, COLUMN_GAP_MIN = 10, COLUMN_GAP_LAST = 4;
// A banner text column narrower than this moves the firewall button under the text.
constexpr float BANNER_TEXT_MIN = 150;
// Height the column reserves for the status line when no card takes its place.
constexpr float STATUS_LINE_HEIGHT = 20;
constexpr float BESIDE_GAP = 16;
constexpr float OVERLAY_GAP = 12;
// The tiles of a short window, which a crowded column falls back to.
const WaitingLayout SMALLEST_TILES = waiting_layout(0, 0);

constexpr FontId UI_600(float size) { return {"ui-600", size}; }
constexpr FontId UI_500(float size) { return {"ui-500", size}; }
constexpr FontId MONO_600(float size) { return {"mono-600", size}; }
constexpr FontId BODY(float size) { return {shell::PROPORTIONAL, size}; }

// Each channel scaled, as the animations and tinted circles need.
Colour scaled(Colour c, float k) { return c.multiply(k); }

// Per-frame context for every helper here: the body rect, its centre x, width and height, and the
// frame's time t, which drives the animations.
struct Screen : kit::ScreenContext {
  Rect rect;
  float cx, w, h;
  double t;

  Screen(App& a, shell::Frame& f, Rect r)
      : ScreenContext(a, f, "waiting"), rect(r), cx(r.center().x), w(r.width()), h(r.height()), t(f.time()) {}

  void icon(Icon which, Vec2 centre, float side, Colour tint) {
    canvas.icon(which, Rect::from_center_size(centre, {side, side}), tint);
  }

  // A 40-tall secondary button. With centred_x the point's x is the button's centre and y its top,
  // otherwise the point is its top-left. Clicked and hovered are written only when their pointers
  // are given; the drawn rect is returned.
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

std::string device_name(program::SharedState& shared) { return shared.device_name.get().value_or(std::string{}); }

// Text wrapped at `wrap` with every line centred on cx (the painter's wrapping keeps lines
// flush left). Lines break at spaces; a word longer than the line is recorded as cut.
Rect centred_text(Screen& s, std::string_view name, float top, float wrap, std::string_view text, FontId font,
                  Colour colour) {
  std::vector<std::string> lines;
  std::string line;
  bool cut = false;
  std::size_t at = 0;
  // Walks words split at single spaces; `<=` lets the word after the final space be taken. For "ab
  // cd": at 0 gives "ab", at 3 gives "cd", and at 6 the loop ends. Empty text yields one empty
  // word, no lines and a zero-width box at top.
  while (at <= text.size()) {
    std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    // A word starts a new line only when the current one is not empty, so a word wider than wrap
    // stays alone on its line and goes to the branch below.
    if (!line.empty() && s.painter.text_size(candidate, font).x > wrap) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else {
      line = std::move(candidate);
    }
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  Rect box{{s.cx, top}, {s.cx, top}};
  float y = top;
  for (const std::string& l : lines) {
    Vec2 size = s.painter.text_size(l, font, wrap);
    // A line within half a point of wrap is still drawn as one centred line.
    if (s.painter.text_size(l, font).x <= wrap + 0.5f) {
      Rect drawn = s.painter.text({s.cx, y}, Align::CenterTop, l, font, colour);
      box = {{std::min(box.min.x, drawn.min.x), box.min.y}, {std::max(box.max.x, drawn.max.x), drawn.max.y}};
    } else {
      // A run without spaces (CJK, a long hyphenated name) wraps where its script allows,
      // flush left in its centred box.
      cut = cut || breaks_inside_word(s.canvas, l, font, wrap);
      Rect drawn = s.painter.text_wrapped({s.cx - size.x / 2, y}, wrap, l, font, colour);
      box = {{std::min(box.min.x, drawn.min.x), box.min.y}, {std::max(box.max.x, drawn.max.x), drawn.max.y}};
    }
    // Each line starts at the union's bottom, so a wrapped run pushes the next line down by all
    // its rows.
    y = box.max.y;
  }
  s.app.screens.boxes.item(name, box, cut);
  return box;
}

// Breaks lines exactly as centred_text does but only measures, so the height reserved matches what
// is drawn; each line is measured wrapped at wrap, so an over-long word counts all its rows. The
// two loops must stay in step.
float centred_text_height(Screen& s, std::string_view text, FontId font, float wrap) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  float height = 0;
  while (at <= text.size()) {
    std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && s.painter.text_size(candidate, font).x > wrap) {
      height += s.painter.text_size(line, font, wrap).y;
      line = std::string(word);
    } else {
      line = std::move(candidate);
    }
    at = end + 1;
  }
  if (!line.empty()) height += s.painter.text_size(line, font, wrap).y;
  return height;
}

// A template's "{}" filled with a name from outside, the name cut so that the whole text
// fits one line of `width`.
std::string with_name(Screen& s, std::string_view pattern, std::string_view name, FontId font, float width) {
  // rest is the template's width with an empty name; the name gets what remains, at least 40. With
  // width 300 and rest 120 the name is cut to 180.
  float rest = s.painter.text_size(translate_with(pattern, ""), font).x;
  return translate_with(pattern, kit::shown_name(s.painter, name, font, std::max(width - rest, 40.f)));
}

// ---- connecting ----

void progress_row(Screen& s) {
  // The row sits 32 above the bottom, under the divider drawn 64 up. Its width is three 32-point
  // marks (a 24-point circle and 8 before the label), two 40-point gaps and the three labels,
  // centred on cx.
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
    // The first two steps are drawn with a check; the third as an open circle with its number.
    if (i < 2) {
      s.painter.circle_filled(centre, 12, scaled(s.palette.success, 0.18f));
      s.icon(Icon::Check, centre, 15, s.palette.success);
    } else {
      s.painter.circle_stroke(centre, 11, {2, s.palette.info});
      s.painter.text(centre, Align::Center, "3", MONO_600(12), s.palette.info);
    }
    Rect label = s.painter.text({x + 32, row_y}, Align::LeftCenter, labels[i], UI_600(13.5f), s.palette.text);
    s.app.screens.boxes.item(fmt::format("progress/{}", i + 1), {{x, row_y - 12}, {label.max.x, row_y + 12}});
    x += 32 + widths[i] + 40;
  }
}

void connecting_state(Screen& s) {
  std::string name = device_name(*s.app.shared);
  float cy = s.rect.center().y - 120;
  s.icon(Icon::Iphone, {s.cx - 70, cy + 26}, 44, s.palette.text_dim);
  s.icon(Icon::Pc, {s.cx + 70, cy + 26}, 52, s.palette.text_dim);
  // Three dots between the phone and PC icons, each 0.2 s later in the same 0.9 s pulse.
  for (int i = 0; i < 3; ++i) {
    float k = dot_brightness(s.t, 0.2 * i);
    s.painter.circle_filled({s.cx - 16 + 16.f * static_cast<float>(i), cy + 26}, 4, scaled(s.palette.info, k));
  }
  s.frame.request_repaint_after(ANIMATION_FRAME);

  float wrap = std::max(s.w - 64, 1.f);
  std::string title = with_name(s, "Connecting to {}…", name, UI_600(26), wrap);
  Rect title_box = centred_text(s, "connecting/title", cy + 80, wrap, title, UI_600(26), s.palette.text);
  float sub_top = title_box.max.y + 8;
  centred_text(s, "connecting/keep-open", sub_top, wrap, translate("Keep Orvelle open on your iPhone"), BODY(15),
               s.palette.text_faint);
  bool cancel = false;
  s.secondary_button(translate("Cancel"), std::nullopt, {s.cx, sub_top + 46}, true, true, &cancel);
  if (cancel) program::disconnect_phone(*s.app.shared);

  float divider = s.rect.max.y - 64;
  s.painter.line({s.rect.min.x, divider}, {s.rect.max.x, divider}, {1, s.palette.line});
  progress_row(s);
}

// ---- waiting ----

// Where the QR block's texts begin, left of the code.
float qr_texts_left(Screen& s) {
  float w1 = s.painter.text_size(translate("No iPhone app yet?"), UI_600(13.5f)).x;
  float w2 = s.painter.text_size(translate("Scan with the iPhone camera"), BODY(12)).x;
  // The code spans 96 to 28 from the right edge; its texts end 14 before it, so they start that
  // far plus the wider of the two lines.
  return s.rect.max.x - 96 - 14 - std::max(w1, w2);
}

// The code to the app's page, with its two lines of text beside it when `texts`.
void qr_block(Screen& s, float band_top, bool texts) {
  // ymid is midway between the band's divider and the Wi-Fi line area 28 above the bottom; the
  // white box is 68 square around it.
  float ymid = (band_top + s.rect.max.y - 28) / 2;
  Rect box{{s.rect.max.x - 96, ymid - 34}, {s.rect.max.x - 28, ymid + 34}};
  float text_left = texts ? qr_texts_left(s) : box.min.x;
  if (texts) {
    s.painter.text({text_left, ymid - 1}, Align::LeftBottom, translate("No iPhone app yet?"), UI_600(13.5f),
                   s.palette.text);
    s.painter.text({text_left, ymid + 1}, Align::LeftTop, translate("Scan with the iPhone camera"), BODY(12),
                   s.palette.text_faint);
  }

  // Encoded and uploaded once and kept in App; nearest filtering keeps the modules' edges hard. If
  // encoding fails the program prints a message and aborts.
  if (!s.app.qr_texture) {
    auto symbol = drawing::encode_qr(program::DOWNLOAD_URL);
    if (!symbol) {
      std::fputs("short URL\n", stderr);
      std::abort();
    }
    auto pixels = drawing::qr_pixels(*symbol);
    auto side = static_cast<std::uint32_t>(symbol->size);
    s.app.qr_texture = s.frame.load_texture("qr", {side, side, pixels, false}, shell::TextureFilter::Nearest);
  }
  s.painter.rect_filled(box, 10, shell::WHITE);
  const shell::Texture& qr = *s.app.qr_texture;
  s.painter.image(qr, qr_image_rect(box.shrink(6), static_cast<int>(qr.width()), s.frame.pixels_per_point()));

  // The click area takes in the texts when shown; hovering shows the address and a click opens it.
  Rect area{{std::min(text_left, box.min.x), box.min.y}, box.max};
  s.app.screens.boxes.item("waiting/qr", area);
  auto response = s.frame.interact("waiting/qr", area);
  if (response.hovered) {
    s.frame.set_cursor(shell::Cursor::PointingHand);
    kit::tooltip(s.frame, s.palette, area, program::DOWNLOAD_URL);
  }
  if (response.clicked) program::open_link(std::string(program::DOWNLOAD_URL));
}

const std::array<std::pair<std::string_view, std::string_view>, 3> step_texts() {
  return {{{translate("Find this PC"), translate("In the Orvelle app on your iPhone")},
           {translate("Type the code"), translate("The 4 digits above, once per PC")},
           {translate("Tap Show"), translate("Then Start Broadcast")}}};
}

// How the steps fit their band left of `text_block_left`: the text column, whether the
// bodies fit under the titles and whether every title fits whole.
struct StepsFit {
  // x0 is the first column's left, cw each column's width, tw the text width (the column less 46,
  // as text begins 34 in; at least 40) and room the band's height for text.
  float x0 = 0, cw = 0, tw = 0, room = 0;
  bool bodies = true, titles = true;
  // Titles count double, so a fit with whole titles beats any without them.
  int score() const { return (titles ? 2 : 0) + (bodies ? 1 : 0); }
};

StepsFit steps_fit(Screen& s, float band_top, float text_block_left) {
  StepsFit fit;
  fit.x0 = s.rect.min.x + 28;
  // Three equal columns share the width up to 24 before the text block on the right, never below
  // 0.
  float available = std::max(text_block_left - 24 - fit.x0, 0.f);
  fit.cw = available / 3;
  fit.tw = std::max(fit.cw - 46, 40.f);
  // The band holds the steps between its divider and the Wi-Fi line.
  fit.room = (s.rect.max.y - 28) - band_top - 8;
  for (const auto& [title, body] : step_texts()) {
    float title_height = s.painter.text_size(title, UI_600(13.5f), fit.tw).y;
    float height = title_height + 2 + s.painter.text_size(body, BODY(12), fit.tw).y;
    bool title_whole = !breaks_inside_word(s.canvas, title, UI_600(13.5f), fit.tw) && title_height <= fit.room;
    if (!title_whole) fit.titles = false;
    // One step that fails drops the bodies of all three, and a title that is not whole always
    // drops them.
    if (height > fit.room || !title_whole || breaks_inside_word(s.canvas, body, BODY(12), fit.tw)) fit.bodies = false;
  }
  return fit;
}

// Bodies give way first when a word would not fit a line or the steps would rise over the
// divider; a title too long for its column is shortened, as a last resort.
void steps(Screen& s, float band_top, const StepsFit& fit) {
  float ymid = (band_top + s.rect.max.y - 28) / 2;
  float tw = fit.tw, room = fit.room;
  bool bodies = fit.bodies;
  auto texts = step_texts();
  for (int i = 0; i < 3; ++i) {
    float x = fit.x0 + static_cast<float>(i) * fit.cw;
    Vec2 centre{x + 12, ymid};
    s.painter.circle_stroke(centre, 12, {1, s.palette.line_strong});
    s.painter.text(centre, Align::Center, std::to_string(i + 1), MONO_600(12), s.palette.text_dim);
    std::string title(texts[i].first);
    // Only once bodies are gone is a title that breaks inside a word or rises above the room cut
    // to tw.
    if (!bodies && (breaks_inside_word(s.canvas, title, UI_600(13.5f), tw) ||
                    s.painter.text_size(title, UI_600(13.5f), tw).y > room))
      title = kit::shown_name(s.painter, title, UI_600(13.5f), tw);
    Vec2 title_size = s.painter.text_size(title, UI_600(13.5f), tw);
    Vec2 body = bodies ? s.painter.text_size(texts[i].second, BODY(12), tw) : Vec2{};
    // The title, and the body when shown with 2 between, are centred on ymid as one block.
    float top = ymid - (title_size.y + (bodies ? 2 + body.y : 0)) / 2;
    Rect title_box = s.painter.text_wrapped({x + 34, top}, tw, title, UI_600(13.5f), s.palette.text);
    // A shortened title is recorded as cut, as a word broken would be.
    if (s.app.screens.boxes.enabled)
      s.app.screens.boxes.item(fmt::format("step/{}/title", i + 1), title_box,
                               title != texts[i].first || breaks_inside_word(s.canvas, title, UI_600(13.5f), tw));
    if (bodies)
      kit::wrapped_text(s.app, s.painter, fmt::format("step/{}/body", i + 1), {x + 34, top + title_size.y + 2}, tw,
                        texts[i].second, BODY(12), s.palette.text_faint);
    s.app.screens.boxes.item(fmt::format("step/{}/number", i + 1), Rect::from_center_size(centre, {24, 24}));
  }
}

void wifi_line(Screen& s) {
  constexpr FontId FONT = BODY(11.5f);
  // The line sits 16 above the bottom, with 16 of room each side.
  float y = s.rect.max.y - 16;
  float room = s.w - 32;
  auto ssid = s.app.shared->ssid.get();
  std::string_view text2 = translate("Stays on this network · no account");
  float w2 = s.painter.text_size(text2, FONT).x;
  // The network's name comes from outside: shortened so that the row keeps to the window.
  auto first_text = [&](float width) {
    return ssid ? with_name(s, "iPhone must be on Wi-Fi “{}”", *ssid, FONT, width)
                : std::string(translate("iPhone must be on the same Wi-Fi as this PC"));
  };
  // 62 is the two 19-point icon lead-ins and the 24 gap between the parts; the network part is
  // first cut to what the other part leaves.
  std::string text1 = first_text(room - w2 - 62);
  float w1 = s.painter.text_size(text1, FONT).x;
  // One line needs both parts whole in the row, and with a network name at least 120 for the first
  // part, so the name is not cut to a sliver.
  bool one_line = w1 + w2 + 62 <= room && (!ssid || room - w2 - 62 >= 120);
  auto part = [&](std::string_view name, Icon icon, std::string_view text, float x, float cy) {
    s.icon(icon, {x + 6.5f, cy}, 13, s.palette.text_faint);
    Rect box = s.painter.text({x + 19, cy}, Align::LeftCenter, text, FONT, s.palette.text_faint);
    s.app.screens.boxes.item(name, {{x, std::min(box.min.y, cy - 6.5f)}, {box.max.x, std::max(box.max.y, cy + 6.5f)}});
  };
  if (one_line) {
    float x = s.cx - (w1 + w2 + 62) / 2;
    part("wifi/network", Icon::Wifi, text1, x, y);
    part("wifi/private", Icon::Lock, text2, x + 19 + w1 + 24, y);
    return;
  }
  // Stacked: each part centred on a line of its own.
  text1 = first_text(room - 19);
  w1 = s.painter.text_size(text1, FONT).x;
  float row = s.painter.row_height(FONT);
  std::string shown2 = kit::shown_name(s.painter, text2, FONT, room - 19);
  w2 = s.painter.text_size(shown2, FONT).x;
  part("wifi/network", Icon::Wifi, text1, s.cx - (w1 + 19) / 2, y - row / 2 - 1);
  part("wifi/private", Icon::Lock, shown2, s.cx - (w2 + 19) / 2, y + row / 2 + 1);
}

// The name line's three parts as one wrapped, centred block.
struct NamePart {
  std::string_view text;
  FontId font;
  Colour colour;
  bool joined = false;  // stays on the line of the part before it
};

// Greedy wrapping of parts into lines. A part moves to a new line together with the joined parts
// after it, measured as one width; a joined part never starts a line itself. Empty parts are
// skipped, and at least one, possibly empty, line is returned.
std::vector<std::vector<NamePart>> name_lines(Screen& s, const std::vector<NamePart>& parts, float wrap) {
  std::vector<std::vector<NamePart>> lines(1);
  float used = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].text.empty()) continue;
    // A part and those joined to it move to the next line together.
    float width = s.painter.text_size(parts[i].text, parts[i].font).x;
    for (std::size_t j = i + 1; j < parts.size() && parts[j].joined; ++j)
      if (!parts[j].text.empty()) width += s.painter.text_size(parts[j].text, parts[j].font).x;
    NamePart part = parts[i];
    // The first part of a line stays even when wider than wrap; only a later one breaks.
    if (!lines.back().empty() && !part.joined && used + width > wrap) {
      lines.emplace_back();
      used = 0;
    }
    // A line starts with no space.
    while (lines.back().empty() && part.text.starts_with(' ')) part.text.remove_prefix(1);
    if (part.text.empty()) continue;
    lines.back().push_back(part);
    used += s.painter.text_size(part.text, part.font).x;
  }
  return lines;
}

// A part alone on its line may wrap, so its height comes from centred_text_height; parts side by
// side take the tallest.
float line_height(Screen& s, const std::vector<NamePart>& line, float wrap) {
  if (line.size() == 1) return centred_text_height(s, line[0].text, line[0].font, wrap);
  float height = 0;
  for (const NamePart& part : line) height = std::max(height, s.painter.text_size(part.text, part.font, wrap).y);
  return height;
}

float name_line_height(Screen& s, const std::vector<NamePart>& parts, float wrap) {
  float height = 0;
  for (const auto& line : name_lines(s, parts, wrap)) height += line_height(s, line, wrap);
  return height;
}

// Lines are named name-line/1, /2 and so on. A lone part goes through centred_text and may wrap;
// several parts are laid side by side at their natural widths, centred on cx as a group.
void draw_name_line(Screen& s, const std::vector<NamePart>& parts, float wrap, float top) {
  int n = 0;
  for (const auto& line : name_lines(s, parts, wrap)) {
    float height = line_height(s, line, wrap);
    std::string name = fmt::format("name-line/{}", ++n);
    if (line.size() == 1) {
      centred_text(s, name, top, wrap, line[0].text, line[0].font, line[0].colour);
    } else {
      float total = 0;
      for (const NamePart& part : line) total += s.painter.text_size(part.text, part.font).x;
      float x = s.cx - total / 2;
      // Parts share a bottom line, so the larger name and the smaller words sit on one base.
      Rect whole{{x, top}, {x, top + height}};
      for (const NamePart& part : line) {
        Rect box = s.painter.text({x, top + height}, Align::LeftBottom, part.text, part.font, part.colour);
        x = box.max.x;
        whole.max.x = x;
      }
      s.app.screens.boxes.item(name, whole);
    }
    top += height;
  }
}

void floating_card(Screen& s, const NoticeView& view) {
  s.frame.request_repaint_after(CARD_FRAME);
  auto layer = s.frame.painter();
  // At most 470 wide; text starts 48 in, after the icon, and stops 44 short, clear of the close
  // button, hence w − 92.
  float w = std::min(s.w - 32, 470.f);
  float left = s.cx - w / 2, top = s.app.screens.overlay_top;
  float text_width = w - 92;
  Vec2 title = layer.text_size(view.title, UI_600(14), text_width);
  Vec2 body = layer.text_size(view.body, BODY(13.5f), text_width);
  float height = title.y + 2 + body.y + 28;
  Rect card = Rect::from_min_size({left, top}, {w, height});
  kit::soft_shadow(layer, {{card.min.x, card.min.y + 8}, {card.max.x, card.max.y + 8}}, 14, 89,
                   s.app.palette.is_dark);
  layer.rect_filled(card, 14, s.palette.surface_raised);
  layer.rect_stroke(card, 14, {1, s.palette.line});
  // Later overlays read overlay_top, so they are placed 12 under this card.
  s.app.screens.overlay_top = card.max.y + OVERLAY_GAP;
  s.app.screens.boxes.begin("floating-card", card);
  s.canvas.icon(Icon::Disconnect, Rect::from_min_size({left + 16, top + 14}, {20, 20}), s.palette.danger);
  kit::wrapped_text(s.app, layer, "floating-card/title", {left + 48, top + 14}, text_width, view.title, UI_600(14),
                    s.palette.text);
  kit::wrapped_text(s.app, layer, "floating-card/body", {left + 48, top + 14 + title.y + 2}, text_width, view.body,
                    BODY(13.5f), s.palette.text_dim);
  Rect close = Rect::from_min_size({left + w - 40, top + 8}, {32, 32});
  auto response = icon_button(s.widgets, close, s.palette, Icon::Close, false, s.palette.text_dim);
  s.app.screens.boxes.end();
  if (response.response.hovered) kit::tooltip(s.frame, s.palette, close, translate("Close"));
  if (response.activated) s.app.shared->notice.set(std::nullopt);
}

void fix_network_access(App& app) {
  // Set before the thread starts: the fix button is built disabled from this flag on the next
  // frame, and the click handler checks it too, so a second click starts no second fix.
  app.firewall_fix_started = true;
  std::thread(program::fix_firewall_rule, app.shared).detach();
}

void waiting_state(Screen& s) {
  Rect r = s.rect;
  WaitingLayout layout = waiting_layout(s.w, s.h);
  float band_top = r.max.y - layout.band_height;
  float hb = r.min.y + HEADER_HEIGHT;

  auto stored = s.app.shared->notice.get();
  float card_width = std::min(s.w - 56, 560.f);
  std::optional<NoticeView> notice;
  if (stored) {
    // The phone's name and the network's come from outside: a line at most in a title.
    program::Notice shown = stored->first;
    // The phone's name and the network's are cut to half of the narrower card's width before they
    // go into the notice texts.
    shown.phone =
        kit::shown_name(s.painter, shown.phone, UI_600(14), std::min(card_width, std::min(s.w - 32, 470.f)) * 0.5f);
    auto ssid = s.app.shared->ssid.get();
    if (ssid) ssid = kit::shown_name(s.painter, *ssid, BODY(13.5f), std::min(s.w - 32, 470.f) * 0.5f);
    notice = visible_notice(shown, stored->second, program::SharedState::Clock::now(), ssid);
  }
  bool blocked = s.app.shared->firewall_blocked.load();
  // The firewall banner takes the top slot when shown, so a top notice then shows nowhere.
  bool top_card = !blocked && notice && notice->place == NoticeView::Place::Top;

  // The banner's button beside its texts, or under them where the texts would get too
  // narrow a column.
  ButtonSpec fix_spec{std::string(translate("Fix network access")), 40, 0, Icon::Firewall, ButtonKind::Secondary,
                      !s.app.firewall_fix_started};
  Vec2 fix_size = button_size(fix_spec, s.canvas);
  // Example: a 400-wide window gives a 344 card; with 200 reserved, 344 − 64 − 200 = 80 is under
  // 150, so nothing is reserved beside the text and the button's height plus 12 goes below it.
  float reserved = std::max(200.f, fix_size.x + 24);
  float reserved_below = 0;
  if (card_width - 64 - reserved < BANNER_TEXT_MIN) {
    reserved = 0;
    reserved_below = fix_size.y + 12;
  }

  MeasureCanvas measure(s.painter);
  float slot_body = STATUS_LINE_HEIGHT;
  if (blocked) {
    slot_body = notice_card(measure, s.cx, 0, card_width, translate("Windows Firewall blocks Orvelle"),
                            translate("iPhones can’t reach this PC until Orvelle may use the network."), reserved,
                            s.palette, reserved_below)
                    .height();
  } else if (top_card) {
    slot_body = notice_card(measure, s.cx, 0, card_width, notice->title, notice->body, 0, s.palette).height();
  }

  float wrap = std::max(std::min(s.w - 56, 760.f), 1.f);
  // A name longer than the line wraps; one longer than two lines (from the settings file,
  // say) is shortened to that.
  std::string pc_name = kit::shown_name(s.painter, program::effective_pc_name(s.app.settings), UI_600(30), 2 * wrap);
  // When the name alone is wider than a line, the word after it no longer holds to it, since the
  // name wraps anyway.
  bool long_name = s.painter.text_size(pc_name, UI_600(30)).x > wrap;
  // Text before and after the placeholder; without one it all goes before.
  auto [before, after] = split_at_placeholder(translate("On your iPhone, pick {} and enter"));
  // Words that touch the name with no space between (a Korean particle) hold to it.
  auto split_first_word = [](std::string_view text) {
    // Example: after "X and enter" gives "X" held to the name and " and enter" free; text that
    // starts with a space holds nothing.
    if (text.empty() || text.front() == ' ') return std::pair<std::string_view, std::string_view>{{}, text};
    auto space = text.find(' ');
    if (space == std::string_view::npos) return std::pair<std::string_view, std::string_view>{text, {}};
    return std::pair{text.substr(0, space), text.substr(space)};
  };
  auto [glued, rest] = split_first_word(after);
  std::vector<NamePart> parts = {{before, BODY(22), s.palette.text_dim},
                                 {pc_name, UI_600(30), s.palette.text},
                                 {glued, BODY(22), s.palette.text_dim, !long_name},
                                 {rest, BODY(22), s.palette.text_dim}};
  float name_height = name_line_height(s, parts, wrap);
  // Where the column is taller than the room above the band it gives way: its gaps close
  // up, then "New code" moves beside the tiles, then the tiles take their smallest size.
  ButtonSpec new_code_spec{std::string(translate("New code")), 40, 0, Icon::NewCode, ButtonKind::Secondary, true};
  Vec2 new_code_size = button_size(new_code_spec, s.canvas);
  // Room for the column between 8 under the header and 8 above the band.
  float room = band_top - (hb + 8) - 8;
  bool beside = false;
  float gap = COLUMN_GAP;
  auto tiles_width = [&] { return 4 * layout.tile_width + 3 * layout.gap; };
  float gap_min = COLUMN_GAP_MIN;
  // Fixed heights plus gaps: three between slot, name, tiles and button, two when the button sits
  // beside the tiles. Example: room 300, fixed 260, three gaps: 78 of gaps does not fit, so each
  // becomes 40 / 3 ≈ 13.3, above the minimum 10, and the column is exactly 300.
  auto fit = [&] {
    float fixed = slot_body + name_height + layout.tile_height + (beside ? 0 : new_code_size.y);
    float gaps = beside ? 2 : 3;
    gap = fixed + gaps * COLUMN_GAP <= room ? COLUMN_GAP : std::max(gap_min, (room - fixed) / gaps);
    return fixed + gaps * gap;
  };
  float column = fit();
  // Beside only when the tiles, the gap and the button fit within the window less 32.
  if (column > room && tiles_width() + BESIDE_GAP + new_code_size.x <= s.w - 32) {
    beside = true;
    column = fit();
  }
  if (column > room && layout.tile_height > SMALLEST_TILES.tile_height) {
    layout.tile_width = SMALLEST_TILES.tile_width, layout.tile_height = SMALLEST_TILES.tile_height;
    layout.gap = SMALLEST_TILES.gap, layout.digit = SMALLEST_TILES.digit, layout.radius = SMALLEST_TILES.radius;
    column = fit();
  }
  // Last, the gaps close further rather than let the tiles run into the band.
  if (column > room) {
    gap_min = COLUMN_GAP_LAST;
    column = fit();
  }
  float slot = slot_body + gap;
  // The column is centred between the header and the band, but never starts less than 8 under the
  // header.
  float y0 = std::max((hb + band_top) / 2 - column / 2, hb + 8);

  if (layout.wide) {
    s.painter.line({r.min.x, band_top}, {r.max.x, band_top}, {1, s.palette.line});
    s.app.screens.boxes.begin("band", {{r.min.x, band_top}, {r.max.x, r.max.y - 28}});
    // Steps that would lose words beside the QR block's texts take their room: the code
    // stays, with its address in its tooltip.
    StepsFit fit = steps_fit(s, band_top, qr_texts_left(s));
    bool qr_texts = true;
    // If the steps fare worse beside the QR texts, they are tried reaching up to the code itself,
    // and that wider fit is taken only when it scores better, dropping the QR texts.
    if (fit.score() < 3) {
      StepsFit wider = steps_fit(s, band_top, r.max.x - 96);
      if (wider.score() > fit.score()) fit = wider, qr_texts = false;
    }
    qr_block(s, band_top, qr_texts);
    steps(s, band_top, fit);
    s.app.screens.boxes.end();
  }
  wifi_line(s);

  if (blocked) {
    Rect card = notice_card(s.canvas, s.cx, y0, card_width, translate("Windows Firewall blocks Orvelle"),
                            translate("iPhones can’t reach this PC until Orvelle may use the network."), reserved,
                            s.palette, reserved_below);
    s.app.screens.boxes.begin("banner", card);
    Vec2 size = fix_size;
    // The button sits 12 from the card's right edge, centred vertically, or 12 from its bottom
    // when placed below the text.
    float button_cy = reserved_below > 0 ? card.max.y - 12 - size.y / 2 : card.center().y;
    Rect button{{card.max.x - 12 - size.x, button_cy - size.y / 2}, {card.max.x - 12, button_cy + size.y / 2}};
    if (paint_button(s.widgets, fix_spec, button, s.palette).activated && !s.app.firewall_fix_started)
      fix_network_access(s.app);
    s.app.screens.boxes.end();
  } else if (top_card) {
    Rect card = notice_card(s.canvas, s.cx, y0, card_width, notice->title, notice->body, 0, s.palette);
    s.app.screens.boxes.item("top-card", card);
  } else {
    std::string_view text = translate("Waiting for your iPhone");
    float text_width = s.painter.text_size(text, UI_500(13.5f)).x;
    float x = s.cx - (text_width + 18) / 2;
    s.app.screens.boxes.item("status", {{x - 8, y0}, {x + 18 + text_width, y0 + 20}});
    Vec2 dot{x + 4, y0 + 10};
    s.painter.circle_filled(dot, 4, s.palette.accent);
    // A 1.8 s pulse: the ring grows from radius 4 to 12 while its alpha falls from 0.55 to 0; a
    // negative remainder is wrapped to the same phase.
    float q = static_cast<float>(std::fmod(s.t, 1.8) / 1.8);
    if (q < 0) q += 1;
    s.painter.circle_stroke(dot, 4 + 8 * q, {2, scaled(s.palette.accent, (1 - q) * 0.55f)});
    s.painter.text({x + 18, y0 + 10}, Align::LeftCenter, text, UI_500(13.5f), s.palette.text_dim);
    s.frame.request_repaint_after(ANIMATION_FRAME);
  }

  draw_name_line(s, parts, wrap, y0 + slot);

  float tiles_top = y0 + slot + name_height + gap;
  std::string code = s.app.shared->code.get();
  float row_width = tiles_width() + (beside ? BESIDE_GAP + new_code_size.x : 0);
  float first = s.cx - row_width / 2;
  std::size_t n = 0;
  // One tile per UTF-8 character, at most four; a step of at least one byte keeps a malformed byte
  // from stalling the loop. A shorter code draws fewer tiles from the same left edge, computed for
  // four.
  for (std::size_t i = 0; i < code.size() && n < 4; ++n) {
    // One character may be several bytes; a code is meant to be digits.
    std::size_t len = std::max<std::size_t>(next_utf8_char(std::string_view(code).substr(i)).length, 1);
    std::string_view ch = std::string_view(code).substr(i, len);
    i += len;
    float left = first + static_cast<float>(n) * (layout.tile_width + layout.gap);
    Rect tile = Rect::from_min_size({left, tiles_top}, {layout.tile_width, layout.tile_height});
    s.app.screens.boxes.item(fmt::format("tile/{}", n + 1), tile);
    s.painter.rect_filled(tile, layout.radius, s.palette.code_tile);
    s.painter.rect_stroke(tile, layout.radius, {1, s.palette.code_tile_line});
    if (s.palette.code_tile_bar != shell::TRANSPARENT)
      s.painter.rect_filled({{tile.min.x + 14, tile.max.y - 16}, {tile.max.x - 14, tile.max.y - 10}}, 3,
                            s.palette.code_tile_bar);
    s.painter.text(tile.center(), Align::Center, ch, MONO_600(layout.digit), s.palette.code_digit);
  }

  bool new_code = false, hovered = false;
  // Beside: vertically centred on the tiles, after the gap. Below: centred on cx one gap under the
  // tiles.
  Vec2 button_at =
      beside ? Vec2{first + tiles_width() + BESIDE_GAP, tiles_top + (layout.tile_height - new_code_size.y) / 2}
             : Vec2{s.cx, tiles_top + layout.tile_height + gap};
  Rect button = s.secondary_button(translate("New code"), Icon::NewCode, button_at, !beside, true, &new_code, &hovered);
  if (hovered)
    kit::tooltip(s.frame, s.palette, button, translate("Phones that saved the old code will ask for the new one"));
  if (new_code) {
    // A new code also clears any notice, such as one about wrong codes.
    link::store_new_code(*s.app.shared);
    s.app.shared->notice.set(std::nullopt);
  }

  if (notice && notice->place == NoticeView::Place::Floating) floating_card(s, *notice);
}

}  // namespace

std::optional<NoticeView> visible_notice(const program::Notice& notice, program::SharedState::Clock::time_point set_at,
                                         program::SharedState::Clock::time_point now,
                                         const std::optional<std::string>& ssid) {
  using Kind = program::Notice::Kind;
  // Top cards count whole seconds: 59.9 s old is still shown, 60 s is not. Floating cards compare
  // exact seconds, so a card 8.0 s old still shows. A set time in the future counts as fresh for
  // both.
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
    // The two failures below have no time limit: they stay for as long as the notice is set.
    case Kind::ListenFailed:
      return NoticeView{
          NoticeView::Place::Top, std::string(translate("Orvelle is already open")),
          std::string(
              translate("Another Orvelle on this PC is using the network port. Close it, then open this one again."))};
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

// Wide means at least 640, which brings the 112-tall band; else 40. A window under 520 tall gets
// the smallest tiles whatever its width; then under 720 wide the middle size, else the largest.
// Example: 800×600 gives wide, 104×136 tiles.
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
  // A 0.9 s triangle wave from 0.25 up to 1 and back: at t − delay = 0 it is 0.25, at 0.45 it is
  // 1.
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
  // Only the first "{}" splits: "pick {} and enter" gives "pick " and " and enter".
  auto at = text.find("{}");
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 2)};
}

void waiting_screen(App& app, shell::Frame& frame, shell::Rect rect) {
  Screen s(app, frame, rect);
  header_bar(app, frame, {rect.min, {rect.max.x, rect.min.y + HEADER_HEIGHT}}, false);
  // A connected phone means the connecting state; otherwise the waiting state.
  if (program::phone_connected(*app.shared))
    connecting_state(s);
  else
    waiting_state(s);
}

}  // namespace orvelle::ui
