/*
 * Draws the preferences screen once per frame and applies whatever the user changes, in the same
 * pass, to the app's settings, saving them at once. prefs_screen lays out a "This PC" card, a
 * folder card and an "App" card, in one column or two. Each row function paints one row inside the
 * card opened by Prefs::section, reacts to input, and writes into App. Each section must be closed
 * with end_section before the next begins. The language list is drawn only after every card, and a
 * language picked there is applied last. The returned height lets the caller size its scroll area.
 */
#include "orvelle/ui/prefs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "orvelle/link/connection_code.h"
#include "orvelle/program/file_dialog.h"
#include "orvelle/dnssd/advertise.h"
#include "orvelle/drawing/line_break.h"
#include "orvelle/ui/font_setup.h"
#include "orvelle/ui/kit.h"
#include "orvelle/ui/language.h"
#include "orvelle/ui/app.h"
#include "orvelle/program/i18n.h"
#include "orvelle/program/pc_name.h"
#include "orvelle/os/autostart.h"
#include "orvelle/os/known_folders.h"
#include "orvelle/os/process.h"
#include "orvelle/utf8.h"
#include "orvelle/program/packaged.h"

namespace orvelle::ui {

using program::translate;

namespace {

using shell::Align;
using shell::FontId;

// ROW is the height of each card row and CARD_TOP the gap between a section's top and its card, so
// a section of n rows reaches top + 32 + 60n.
constexpr float ROW = 60, CARD_TOP = 32, SECTION_GAP = 20, COLUMN_GAP = 20;
// Name and argument registered with the OS by apply_autostart when starting with Windows is
// switched on.
constexpr std::string_view AUTOSTART_NAME = "Orvelle";
constexpr std::string_view AUTOSTART_ARGUMENT = "--tray";
// Row height and inner padding of the language drop-down list.
constexpr float LIST_ROW = 30, LIST_PAD = 6;

// Screen context shared by all row functions, with helpers that lay out cards, row labels,
// switches and buttons the same way in every row.
struct Prefs : kit::ScreenContext {
  Prefs(App& a, shell::Frame& f) : ScreenContext(a, f, "prefs") {}

  // Heading and card; the rows' rectangles. The card holds what is drawn until end_section.
  std::vector<Rect> section(float left, float right, float top, std::string_view heading, int rows) {
    // The heading is shortened to fit 8 less than the column width.
    std::string shown = kit::shown_name(painter, heading, {"ui-600", 12}, right - left - 8);
    kit::line_text(app, painter, fmt::format("heading/{}", heading), {left + 4, top + 8}, Align::LeftTop, shown,
                   {"ui-600", 12}, palette.text_faint);
    // With rows = 3, the card runs from top + 32 to top + 212.
    Rect card{{left, top + CARD_TOP}, {right, top + CARD_TOP + ROW * static_cast<float>(rows)}};
    // Opens a box that end_section closes, so each call must be matched by end_section.
    kit::boxes(app).begin(fmt::format("card/{}", heading), card);
    painter.rect_filled(card, 14, palette.surface);
    painter.rect_stroke(card, 14, {1, palette.line});
    std::vector<Rect> out;
    for (int r = 0; r < rows; ++r) {
      float y = card.min.y + ROW * static_cast<float>(r);
      // Dividers are drawn between rows only, inset 16 from each side.
      if (r > 0) painter.line({left + 16, y}, {right - 16, y}, {1, palette.line});
      out.push_back({{left, y}, {right, y + ROW}});
    }
    return out;
  }

  void end_section() { kit::boxes(app).end(); }

  // The row's texts, wrapped before its control.
  void label(Rect row, std::string_view title, std::optional<std::string_view> hint, float control_left) {
    // The label is always painted; the box checks below run only when boxes are enabled.
    Rect box = row_label(canvas, palette.text, palette.text_faint, row, title, hint, control_left);
    if (!kit::boxes(app).enabled) return;
    // The wrap width is the smaller of the row width less 32 and the room from the text start (16
    // inside the row) to 12 before the control, never below 40; for a row at x 0, 400 wide, with
    // the control at 300, that is min(368, 272) = 272.
    float wrap = std::max(std::min(row.width() - 32, control_left - 12 - (row.min.x + 16)), 40.f);
    // The label is marked cut when the title or the hint would have to break in the middle of a
    // word at that width.
    bool cut = breaks_inside_word(canvas, title, {"ui-500", 13.5f}, wrap) ||
               (hint && breaks_inside_word(canvas, *hint, {shell::PROPORTIONAL, 12}, wrap));
    // Texts taller than the row would cross the divider into the next one.
    kit::boxes(app).begin(fmt::format("row/{}", title), row);
    kit::boxes(app).item(fmt::format("label/{}", title), box, cut);
    kit::boxes(app).end();
  }

  // A 44 by 26 switch, vertically centred, with its right edge 16 inside the row (max.x - 60 +
  // 44).
  Rect switch_rect(Rect row) { return Rect::from_min_size({row.max.x - 60, row.center().y - 13}, {44, 26}); }

  // A Secondary button of height 40, its right edge 16 inside the row.
  WidgetResponse right_button(Rect row, std::string_view text, std::optional<Icon> icon, Rect* where) {
    ButtonSpec spec{std::string(text), 40, 0, icon, ButtonKind::Secondary, true};
    Vec2 size = button_size(spec, canvas);
    float yc = row.center().y;
    Rect rect{{row.max.x - 16 - size.x, yc - size.y / 2}, {row.max.x - 16, yc + size.y / 2}};
    // Callers get the button's rectangle so they can place their own text to its left.
    if (where) *where = rect;
    return paint_button(widgets, spec, rect, palette);
  }
};

// The text field fills the row's right half up to 16 from its edge and is 40 tall; the label wraps
// in the room to its left.
void name_row(Prefs& p, Rect row) {
  float yc = row.center().y;
  Rect field{{row.center().x, yc - 20}, {row.max.x - 16, yc + 20}};
  p.label(row, translate("Name"), translate("What iPhones list"), field.min.x);
  // The field holds what it can draw; a name read from the file may hold more.
  if (std::string safe = program::field_safe_text(p.app.pc_name); safe != p.app.pc_name) p.app.pc_name = std::move(safe);
  std::string hint = program::default_pc_name();
  // Copied before text_field so the typed value can be put back if Escape ends the edit.
  std::string typed = p.app.pc_name;
  auto response = text_field(p.widgets, field, p.app.pc_name, hint, false, p.palette);
  // The toolkit's editor puts the text back as it was on Escape; leaving the field by
  // Escape keeps what was typed, like every other way of leaving it.
  if (response.lost_focus && p.frame.key_pressed(shell::Key::Escape)) p.app.pc_name = std::move(typed);
  // Losing focus by any route commits the name; the callback re-advertises with the app's current
  // settings when apply_pc_name finds the name changed.
  if (response.lost_focus) {
    apply_pc_name(p.app, [](App& app) {
      dnssd::advertise(app.advertisement, app.settings, *app.shared, app.network.responder);
    });
  }
}

void code_row(Prefs& p, Rect row) {
  // The code is read before the button is handled, so a new code shows from the next frame.
  std::string code = p.app.shared->code.get();
  Rect button;
  auto response = p.right_button(row, translate("New code"), Icon::NewCode, &button);
  // The code is right-aligned 16 left of the button, and the label wraps before the code's left
  // edge.
  Rect shown = kit::line_text(p.app, p.painter, "prefs/code", {button.min.x - 16, row.center().y}, Align::RightCenter,
                              code, {"mono-600", 22}, p.palette.accent_text);
  p.label(row, translate("Connection code"), std::nullopt, shown.min.x);
  if (response.activated) link::store_new_code(*p.app.shared);
}

// The switch edits the setting in place; settings are saved only on a frame where it changed, and
// enabled is passed through to the switch.
void toggle_row(Prefs& p, Rect row, std::string_view title, std::string_view hint, bool& setting, bool enabled = true) {
  p.label(row, title, hint, p.switch_rect(row).min.x);
  if (toggle_switch(p.widgets, p.switch_rect(row), setting, p.palette, enabled).changed) {
    program::save_settings(p.app.settings);
  }
}

// Starts at the saved folder, else at the Pictures folder when one is found and not empty, else
// with no start folder.
void start_folder_pick(App& app) {
  std::optional<std::filesystem::path> start = app.settings.save_dir;
  if (!start) {
    auto pictures = os::pictures_folder();
    if (pictures && !pictures->empty()) start = *pictures;
  }
  app.folder_pick = program::FolderPick::start(start);
}

void folder_row(Prefs& p, Rect row, float left) {
  float yc = row.center().y;
  p.canvas.icon(Icon::Folder, Rect::from_min_size({left + 16, yc - 10}, {20, 20}), p.palette.text_dim);
  Rect button;
  auto response = p.right_button(row, translate("Change…"), std::nullopt, &button);
  std::string text = p.app.settings.save_dir ? short_folder_name(*p.app.settings.save_dir / "x")
                                             : std::string(translate("Pictures and Videos › Orvelle"));
  // The text starts at left + 46, and the room ends 12 before the button (46 + 12 = 58), never
  // below 1.
  float wrap = std::max(button.min.x - left - 58, 1.f);
  constexpr FontId FONT{"ui-500", 13.5f};
  // A folder's name may be longer than two lines of the row hold: one line, shortened.
  if (p.painter.text_size(text, FONT, wrap).y > ROW - 8 || breaks_inside_word(p.canvas, text, FONT, wrap))
    text = kit::shown_name(p.painter, text, FONT, wrap);
  Vec2 size = p.painter.text_size(text, FONT, wrap);
  kit::wrapped_text(p.app, p.painter, "prefs/folder", {left + 46, yc - size.y / 2}, wrap, text, FONT, p.palette.text);
  // A second pick is not started while one is already open.
  if (response.activated && !p.app.folder_pick) start_folder_pick(p.app);
}

// A three-way segmented control for System, Dark and Light; activating the unselected segment
// stores and saves the new appearance.
void appearance_row(Prefs& p, Rect row) {
  float yc = row.center().y;
  const std::array<std::pair<program::Appearance, std::string_view>, 3> segments = {
      {{program::Appearance::System, translate("System")},
       {program::Appearance::Dark, translate("Dark")},
       {program::Appearance::Light, translate("Light")}}};
  constexpr shell::FontId SEGMENT_FONT{"ui-500", 13.5f};
  // The control takes the row's right half, or more where its words need it: the label on
  // the left wraps into what is left, down to its longest word.
  float widest = 0;
  for (const auto& segment : segments) widest = std::max(widest, p.painter.text_size(segment.second, SEGMENT_FONT).x);
  // Each segment gets the widest word plus 14, and the track adds 6; a widest word of 50 gives 3 *
  // 64 + 6 = 198.
  float needed = 3 * (widest + 14) + 6;
  // Room kept for the label: 44 at least, or its longest unbreakable word plus 28.
  float label_room = 16 + 12 + 16;
  for (drawing::LineSpan piece : drawing::unbreakable_pieces(translate("Appearance"))) {
    std::string_view word = translate("Appearance").substr(piece.begin, piece.end - piece.begin);
    label_room = std::max(label_room, 16 + 12 + p.painter.text_size(word, {"ui-500", 13.5f}).x);
  }
  // The track starts at the row centre or further left when the segments need it, but never so far
  // left that the label's longest word no longer fits; the label's room wins over the segments'
  // width.
  float left = std::min(row.center().x, row.max.x - 16 - needed);
  left = std::max(left, row.min.x + label_room);
  Rect track{{left, yc - 18}, {row.max.x - 16, yc + 18}};
  p.label(row, translate("Appearance"), std::nullopt, track.min.x);
  p.painter.rect_filled(track, 10, p.palette.bg);
  p.painter.rect_stroke(track, 10, {1, p.palette.line});
  float third = track.width() / 3;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto [value, text] = segments[i];
    float x = track.min.x + third * static_cast<float>(i);
    Rect segment = Rect{{x, track.min.y}, {x + third, track.max.y}}.shrink(3);
    // id_offset adds the scroll offset back, so the ids stay the same while the screen scrolls.
    std::string id = widget_id(p.widgets.area, fmt::format("appearance{}", i), segment.min + p.widgets.id_offset);
    auto response = p.frame.interact(id, segment);
    std::string label = kit::shown_name(p.painter, text, SEGMENT_FONT, segment.width() - 8);
    kit::boxes(p.app).item(id, segment, label != text);  // a shortened label counts as cut
    bool focused = p.widgets.focus.take_part(id, response.clicked, segment);
    // A click or keyboard activation of the focused segment counts the same.
    bool activated = response.clicked || p.widgets.focus.activated(id);
    if (response.hovered) p.frame.set_cursor(shell::Cursor::PointingHand);
    bool selected = p.app.settings.appearance == value;
    if (selected) {
      p.painter.rect_filled(segment, 7, p.palette.surface_raised);
      p.painter.rect_stroke(segment, 7, {1, p.palette.line_strong});
    } else if (response.hovered) {
      p.painter.rect_filled(segment, 7, p.palette.hover);
    }
    p.painter.text(segment.center(), Align::Center, label, SEGMENT_FONT,
                   selected ? p.palette.text : p.palette.text_dim);
    focus_ring(p.canvas, focused && p.widgets.focus.ring_shown(), segment, 7, p.palette.focus);
    // Activating the segment that is already selected saves nothing.
    if (activated && !selected) {
      p.app.settings.appearance = value;
      program::save_settings(p.app.settings);
    }
  }
}

LanguageState language_state(App& app) { return {app.settings, app.language, app.all_fonts_loaded}; }

// The returned function refers to frame, so it may only be called while that frame is alive.
InstallFonts font_installer(shell::Frame& frame) {
  return [&frame](program::Language language, bool all) { install_fonts(frame, language, all); };
}

// The closed face; the list itself is drawn last so that its rows take the clicks.
Rect language_row(Prefs& p, Rect row) {
  float yc = row.center().y;
  // The face fills the row's right half and is 40 tall.
  Rect face{{row.center().x, yc - 20}, {row.max.x - 16, yc + 20}};
  p.label(row, translate("Language"), std::nullopt, face.min.x);
  std::string id = widget_id(p.widgets.area, "language", face.min + p.widgets.id_offset);
  auto response = p.frame.interact(id, face);
  kit::boxes(p.app).item(id, face);
  bool focused = p.widgets.focus.take_part(id, response.clicked, face);
  bool activated = response.clicked || p.widgets.focus.activated(id);
  if (response.hovered) p.frame.set_cursor(shell::Cursor::PointingHand);
  PopUp& dd = p.app.screens.pop_up;
  // The face keeps the hover fill for as long as the list is open.
  p.painter.rect_filled(face, 10, response.hovered || dd.open ? p.palette.hover : p.palette.bg);
  p.painter.rect_stroke(face, 10, {1, p.palette.line_strong});
  p.painter.text({face.min.x + 12, yc}, Align::LeftCenter, program::language_native_name(p.app.language),
                 {"ui-500", 13.5f}, p.palette.text);
  p.canvas.icon(Icon::Dropdown, Rect::from_center_size({face.max.x - 20, yc}, {16, 16}), p.palette.text_dim);
  focus_ring(p.canvas, focused && p.widgets.focus.ring_shown(), face, 10, p.palette.focus);
  // While the list is open, Space and Enter pick in the list instead of closing it.
  if (activated && !(dd.open && !response.clicked)) {
    // Reopening sets keyboard_row to -1 so the marked row restarts at the applied language, and
    // opened_now keeps the key that opened the list from also picking in it.
    dd.open = !dd.open;
    dd.keyboard_row = -1;
    dd.opened_now = dd.open;
    // Fonts for all languages are loaded once, on the first toggle, before the list draws every
    // language's native name.
    if (!p.app.all_fonts_loaded) load_all_fonts_once(language_state(p.app), font_installer(p.frame));
  }
  return face;
}

// The open list under (or over) the face; the picked language, if any.
std::optional<program::Language> language_list(Prefs& p, Rect face) {
  PopUp& dd = p.app.screens.pop_up;
  if (!dd.open) return std::nullopt;
  program::Language applied = p.app.language;
  // With n languages the list is 30n + 12 tall.
  float height = LIST_ROW * static_cast<float>(program::LANGUAGE_COUNT) + 2 * LIST_PAD;
  Rect screen = p.frame.screen_rect();
  float top = face.max.y + 4;
  // The list moves above the face only when it overflows below and fits above.
  if (top + height > screen.max.y && face.min.y - 4 - height >= screen.min.y) top = face.min.y - 4 - height;
  // Where it fits on neither side it still stays inside the window, over its face.
  top = std::clamp(top, screen.min.y + 4, std::max(screen.min.y + 4, screen.max.y - 4 - height));
  Rect list{{face.min.x, top}, {face.max.x, top + height}};
  // The keyboard moves a marked row with the arrows; Space or Enter picks it.
  auto count = static_cast<int>(program::LANGUAGE_COUNT);
  // The marked row starts on the applied language.
  if (dd.keyboard_row < 0) dd.keyboard_row = static_cast<int>(applied);
  // The arrows stop at the first and last row and do not wrap.
  if (p.frame.key_pressed(shell::Key::ArrowDown)) dd.keyboard_row = std::min(dd.keyboard_row + 1, count - 1);
  if (p.frame.key_pressed(shell::Key::ArrowUp)) dd.keyboard_row = std::max(dd.keyboard_row - 1, 0);
  // exchange clears opened_now, so Enter or Space counts as a pick only from the frame after the
  // one that opened the list.
  bool keyboard_pick = !std::exchange(dd.opened_now, false) &&
                       (p.frame.key_pressed(shell::Key::Enter) || p.frame.key_pressed(shell::Key::Space));
  // Drawn on the foreground layer so the list covers the cards below it.
  auto layer = p.frame.foreground();
  layer.rect_filled(list.expand(1), 11, p.palette.line_strong);
  layer.rect_filled(list, 10, p.palette.surface_raised);
  // The list's box takes clicks between and around rows, so they do not reach what lies below.
  p.frame.interact("prefs/language-list", list);
  kit::boxes(p.app).item("prefs/language-list", list);
  std::optional<program::Language> picked;
  for (std::size_t i = 0; i < program::LANGUAGE_COUNT; ++i) {
    program::Language language = program::ALL_LANGUAGES[i];
    Rect row = Rect::from_min_size({list.min.x + LIST_PAD, list.min.y + LIST_PAD + LIST_ROW * static_cast<float>(i)},
                                   {list.width() - 2 * LIST_PAD, LIST_ROW});
    auto response = p.frame.interact(fmt::format("prefs/language-list/{}", i), row);
    bool keyed = dd.keyboard_row == static_cast<int>(i);
    bool activated = response.clicked || (keyed && keyboard_pick);
    // The applied language's fill takes precedence over hover and the keyboard mark.
    if (language == applied)
      layer.rect_filled(row, 6, p.palette.pressed);
    else if (response.hovered || keyed)
      layer.rect_filled(row, 6, p.palette.hover);
    if (response.hovered) p.frame.set_cursor(shell::Cursor::PointingHand);
    layer.text({row.min.x + 10, row.center().y}, Align::LeftCenter, program::language_native_name(language),
               {"ui-500", 13.5f}, p.palette.text);
    if (activated) picked = language;
  }
  // Picking or Escape closes the list; the picked language is returned for the caller to apply.
  if (picked || p.frame.key_pressed(shell::Key::Escape)) {
    dd.open = false;
  } else {
    // A press anywhere outside the list and its face closes it.
    for (const auto& event : p.frame.events()) {
      const auto* press = std::get_if<shell::PointerButtonEvent>(&event);
      if (press && press->pressed && !list.contains(press->pos) && !face.contains(press->pos)) dd.open = false;
    }
  }
  return picked;
}

void autostart_row(Prefs& p, Rect row) {
  // After a failed attempt the hint shows the error message instead of the usual text.
  std::string_view hint = p.app.autostart_error ? std::string_view(*p.app.autostart_error)
                                                : translate("Waits in the tray, ready for your iPhone");
  p.label(row, translate("Start with Windows"), hint, p.switch_rect(row).min.x);
  // The switch edits a copy; the stored setting changes only if the OS registration succeeds,
  // otherwise the switch returns to its old state and the error stays in the hint.
  bool on = p.app.settings.start_with_windows;
  if (!toggle_switch(p.widgets, p.switch_rect(row), on, p.palette).changed) return;
  auto applied = apply_autostart(on);
  if (applied) {
    p.app.settings.start_with_windows = on;
    p.app.autostart_error.reset();
  } else {
    p.app.autostart_error = applied.error().message();
  }
  program::save_settings(p.app.settings);
}

}  // namespace

// A name that cleans to empty or equals the default is not stored, and the field then shows the
// default; a typed name equal to the default gives no setting and the default in the field.
PcNameOutcome pc_name_outcome(std::string_view typed, std::string_view default_name) {
  std::string name = program::clean_pc_name(typed);
  PcNameOutcome outcome;
  if (!name.empty() && name != default_name) outcome.setting = name;
  outcome.field = outcome.setting ? *outcome.setting : std::string(default_name);
  return outcome;
}

// Stores the result and saves it; advertising runs again only once listening has started and the
// effective name differs from the one now advertised.
void apply_pc_name(App& app, const std::function<void(App&)>& advertise_again) {
  PcNameOutcome outcome = pc_name_outcome(app.pc_name, program::default_pc_name());
  app.settings.pc_name = outcome.setting;
  app.pc_name = outcome.field;
  program::save_settings(app.settings);
  if (app.listening_started && program::effective_pc_name(app.settings) != app.advertisement.advertised_name)
    advertise_again(app);
}

// Switching off removes the entry and always reports success; switching on fails if the program's
// own path cannot be found, and otherwise passes on the OS result.
Result<> apply_autostart(bool on) {
  if (!on) {
    os::remove_autostart(AUTOSTART_NAME);
    return {};
  }
  auto program = os::current_executable();
  if (!program) return std::unexpected(program.error());
  return os::set_autostart(AUTOSTART_NAME, *program, AUTOSTART_ARGUMENT);
}

// Returns the content height from its unscrolled top, plus a 16 margin, for the caller's
// scrolling.
float prefs_screen(App& app, shell::Frame& frame, const PrefsArea& area) {
  Prefs p(app, frame);
  p.widgets.id_offset = {0, area.scroll_offset};
  float left = area.content.min.x;
  float top = area.content.min.y - area.scroll_offset;
  float width = area.two_columns ? area.column_width : area.content.width();
  float c1l = left, c1r = left + width;
  // With one column the second column's edges equal the first's, so the App card stacks below the
  // others.
  float c2l = area.two_columns ? left + width + COLUMN_GAP : c1l, c2r = c2l + width;

  auto this_pc = p.section(c1l, c1r, top, translate("This PC"), 3);
  name_row(p, this_pc[0]);
  code_row(p, this_pc[1]);
  toggle_row(p, this_pc[2], translate("New code every launch"), translate("iPhones ask for the code each time"),
             app.settings.new_code_each_launch);
  p.end_section();

  float folder_top = this_pc.back().max.y + SECTION_GAP;
  auto folder = p.section(c1l, c1r, folder_top, translate("Recordings & screenshots"), 1);
  folder_row(p, folder[0], c1l);
  p.end_section();
  float column1_bottom = folder.back().max.y;

  bool packaged = program::is_packaged();
  // In two columns the App card starts level with the first card; otherwise it follows the folder
  // card.
  float app_top = area.two_columns ? top : column1_bottom + SECTION_GAP;
  // Packaged builds have no autostart row, so the card has 3 rows instead of 4.
  auto rows = p.section(c2l, c2r, app_top, translate("App"), packaged ? 3 : 4);
  appearance_row(p, rows[0]);
  Rect face = language_row(p, rows[1]);
  std::size_t next = 2;
  if (!packaged) autostart_row(p, rows[next++]);
  // Without a notification area a close quits whatever the setting says; the stored value
  // waits for a desktop that has one.
  bool tray = app.tray && app.tray->shown();
  // Without a tray the switch is disabled and bound to this local false value, so nothing the
  // switch does reaches the stored keep_in_tray.
  bool shown_keep = tray && app.settings.keep_in_tray;
  toggle_row(p, rows[next], translate("Keep waiting when closed"),
             translate(tray ? "Closing the window leaves Orvelle in the tray"
                            : "No tray on this desktop: closing the window quits Orvelle"),
             tray ? app.settings.keep_in_tray : shown_keep, tray);
  p.end_section();
  // The page ends at whichever column is lower.
  float bottom = std::max(column1_bottom, rows.back().max.y);

  // The list is handled after every card so its rows take clicks first; a picked language goes to
  // set_language, which may install fonts through the frame.
  if (auto picked = language_list(p, face)) set_language(language_state(app), *picked, font_installer(frame));
  return bottom + 16 - top;
}

}  // namespace orvelle::ui
