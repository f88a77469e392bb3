#include "orvelle/ui/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

#include <fmt/format.h>

namespace orvelle::ui {
namespace {

using shell::Color;

// Records what a widget draws; text is 0.5 x size wide per byte and 1.2 x size high.
struct RecordingCanvas final : Canvas {
  // Each record keeps the arguments of one call, in call order within its own list.
  struct Fill { Rect rect; float rounding; Colour colour; };
  struct Outline { Rect rect; float rounding; shell::Stroke stroke; };
  struct Circle { Vec2 centre; float radius; Colour colour; };
  struct Text { Vec2 pos; std::string text; shell::FontId font; float wrap; Colour colour; };
  struct IconDraw { Icon icon; Rect square; Colour tint; };
  std::vector<Fill> fills;
  std::vector<Outline> outlines;
  std::vector<Circle> circles;
  std::vector<Text> texts;
  std::vector<IconDraw> icons;

  void rect_filled(Rect rect, float rounding, Colour fill) override { fills.push_back({rect, rounding, fill}); }
  void rect_stroke(Rect rect, float rounding, shell::Stroke stroke) override {
    outlines.push_back({rect, rounding, stroke});
  }
  void circle_filled(Vec2 centre, float radius, Colour fill) override { circles.push_back({centre, radius, fill}); }
  // The width ignores wrapping and counts bytes, not characters, so a three-byte "…" is as wide as
  // three letters; an empty text measures zero both ways.
  Vec2 text_size(std::string_view text, shell::FontId font, float) override {
    if (text.empty()) return {0, 0};
    return {text.size() * font.size * 0.5f, font.size * 1.2f};
  }
  void text(Vec2 pos, std::string_view text, shell::FontId font, float wrap, Colour colour) override {
    texts.push_back({pos, std::string(text), font, wrap, colour});
  }
  void icon(Icon icon, Rect square, Colour tint) override { icons.push_back({icon, square, tint}); }
  // Assigning a fresh canvas drops every record of the previous frame.
  void reset() { *this = RecordingCanvas(); }
};

// A frame whose hit testing answers from a table and whose events the test sets.
struct WidgetFrame final : shell::Frame {
  // A widget whose id is not in the table gets a default Response.
  std::map<std::string, shell::Response> answers;  // by widget id
  std::vector<std::string> interacted;
  std::vector<shell::InputEvent> frame_events;
  std::vector<shell::Cursor> cursors;
  // A value from 0 to 1 freezes every animation at that point; a negative one makes animate_bool
  // jump straight to its target.
  float animation = -1;  // < 0: the target itself
  // What text_edit returns, set by the test; the hint, keyboard flag and font of the last call are
  // kept below.
  shell::TextEditResponse edit;
  std::string edit_hint;
  bool edit_keyboard = false;
  shell::FontId edit_font;
  shell::FontDefinitions fonts_;
  float ppp = 1;
  // One entry per load_texture call, giving the name, the pixel size and the byte count of the
  // pixels.
  std::vector<std::string> textures;

  double time() const override { return 0; }
  void set_fixed_clock(bool) override {}
  std::uint64_t frame_number() const override { return 0; }
  float animate_bool(std::string_view, bool target, double) override {
    return animation >= 0 ? animation : (target ? 1.f : 0.f);
  }
  Rect screen_rect() const override { return {{0, 0}, {900, 640}}; }
  float pixels_per_point() const override { return ppp; }
  const std::vector<shell::InputEvent>& events() const override { return frame_events; }
  std::optional<Vec2> pointer() const override { return std::nullopt; }
  bool focused() const override { return true; }
  bool key_pressed(shell::Key) const override { return false; }
  // Every call is noted, so a test can prove that a disabled widget never asked; the response's
  // rect is always the one passed in, whatever the table holds.
  shell::Response interact(std::string_view id, Rect rect) override {
    interacted.emplace_back(id);
    auto it = answers.find(std::string(id));
    shell::Response r = it == answers.end() ? shell::Response{} : it->second;
    r.rect = rect;
    return r;
  }
  bool hovered(Rect) const override { return false; }
  void set_cursor(shell::Cursor cursor) override { cursors.push_back(cursor); }
  shell::Painter painter() override { return {nullptr, nullptr}; }
  shell::Painter foreground() override { return {nullptr, nullptr}; }
  shell::TextEditResponse text_edit(std::string_view, Rect, std::string&, shell::FontId font,
                                    std::string_view hint, bool keyboard) override {
    edit_keyboard = keyboard;
    edit_hint = hint;
    edit_font = font;
    return edit;
  }
  void set_style(const shell::ToolkitStyle&) override {}
  void set_fonts(const shell::FontDefinitions& d) override { fonts_ = d; }
  const shell::FontDefinitions& fonts() const override { return fonts_; }
  shell::Texture load_texture(std::string_view name, const shell::ImageView& image, shell::TextureFilter) override {
    textures.push_back(fmt::format("{} {}x{} {}", name, image.width, image.height, image.rgba.size()));
    return {};
  }
  void request_repaint() override {}
  void request_repaint_after(std::chrono::milliseconds) override {}
  bool close_requested() const override { return false; }
  void cancel_close() override {}
  void close() override {}
  void show() override {}
  void hide() override {}
  bool visible() const override { return true; }
  void focus() override {}
  void set_fullscreen(bool) override {}
  void set_always_on_top(bool) override {}
  void set_inner_size(Vec2) override {}
  void set_min_inner_size(Vec2) override {}
  void screenshot(std::any) override {}
  void copy_text(std::string) override {}
};

Colour palette_white() { return shell::WHITE; }

// A press of the key, with Shift held when asked; Shift+Tab moves the focus backwards.
shell::InputEvent key(shell::Key k, bool shift = false) {
  shell::KeyEvent e{k, true, false, {}};
  e.modifiers.shift = shift;
  return e;
}

struct Widgets : ::testing::Test {
  WidgetFrame frame;
  RecordingCanvas canvas;
  KeyboardFocus focus;
  Palette palette = dark_palette();
  WidgetContext context{frame, canvas, focus, "prefs"};

  // Clears the canvas, the interaction list and the cursors, installs the events, then starts the
  // focus's frame; the answers table is left alone, so tests clear it themselves.
  void next_frame(std::vector<shell::InputEvent> events = {}) {
    canvas.reset();
    frame.frame_events = std::move(events);
    frame.interacted.clear();
    frame.cursors.clear();
    focus.begin_frame(frame);
  }
};

TEST(ButtonLook, ColoursPerKindAndState) {
  Palette p = dark_palette();
  struct Case {
    ButtonKind kind;
    bool hovered, pressed;
    std::optional<Colour> fill, outline;
    Colour label;
  };
  // A primary button always has a fill and never an outline. A secondary one always has an outline
  // and a fill only when hovered or pressed. A quiet one never has an outline. For a hovered and
  // pressed button, the pressed fill wins.
  const Case cases[] = {
      {ButtonKind::Primary, false, false, p.accent, std::nullopt, p.on_accent},
      {ButtonKind::Primary, true, false, p.accent_hover, std::nullopt, p.on_accent},
      {ButtonKind::Primary, true, true, p.accent_pressed, std::nullopt, p.on_accent},
      {ButtonKind::Secondary, false, false, std::nullopt, p.line_strong, p.text},
      {ButtonKind::Secondary, true, false, p.hover, p.line_strong, p.text},
      {ButtonKind::Secondary, false, true, p.pressed, p.line_strong, p.text},
      {ButtonKind::Quiet, false, false, std::nullopt, std::nullopt, p.text_dim},
      {ButtonKind::Quiet, true, false, p.hover, std::nullopt, p.text_dim},
      {ButtonKind::Quiet, true, true, p.pressed, std::nullopt, p.text_dim},
  };
  for (const Case& c : cases) {
    ButtonLook look = button_look(c.kind, true, c.hovered, c.pressed, p);
    EXPECT_EQ(look.fill, c.fill) << int(c.kind) << c.hovered << c.pressed;
    EXPECT_EQ(look.outline, c.outline) << int(c.kind) << c.hovered << c.pressed;
    EXPECT_EQ(look.label, c.label) << int(c.kind) << c.hovered << c.pressed;
  }
  // Disabled, every kind looks the same, even while hovered and pressed.
  for (ButtonKind kind : {ButtonKind::Primary, ButtonKind::Secondary, ButtonKind::Quiet}) {
    ButtonLook look = button_look(kind, false, true, true, p);
    EXPECT_EQ(look.fill, p.disabled_bg);
    EXPECT_EQ(look.outline, std::nullopt);
    EXPECT_EQ(look.label, p.disabled_text);
  }
}

TEST_F(Widgets, ButtonSizeAndLayout) {
  // "abcdefghi" at 14 points is 63 wide in the recording canvas.
  ButtonSpec spec{"abcdefghi", 40, 0, Icon::Folder, ButtonKind::Primary, true};
  EXPECT_EQ(button_size(spec, canvas), (Vec2{63 + 32 + 25, 40}));
  // Buttons 48 points high or more get 15-point text and lower ones 14; at 40 the family is
  // ui-600.
  EXPECT_EQ(button_font(48).size, 15);
  EXPECT_EQ(button_font(47.9f).size, 14);
  EXPECT_EQ(button_font(40).family, "ui-600");
  // A minimum width of 80.2 wins over the label's 2 x 7 + 32 = 46 and is rounded up to 81.
  EXPECT_EQ(button_size(ButtonSpec{"ab", 40, 80.2f, std::nullopt}, canvas), (Vec2{81, 40}));  // rounded up

  next_frame();
  Rect rect{{100, 100}, {260, 140}};
  paint_button(context, spec, rect, palette);
  ASSERT_EQ(canvas.fills.size(), 1u);
  EXPECT_EQ(canvas.fills[0].rect, rect);
  EXPECT_EQ(canvas.fills[0].rounding, 10);
  // Icon and label are centred as one block of 63 + 25 = 88 on the rect's centre x of 180, so the
  // block starts at 136.
  float x0 = 180 - (63 + 25) / 2.0f;
  ASSERT_EQ(canvas.icons.size(), 1u);
  EXPECT_EQ(canvas.icons[0].square, (Rect{{x0, 111.5f}, {x0 + 17, 128.5f}}));
  EXPECT_EQ(canvas.icons[0].tint, palette.on_accent);
  ASSERT_EQ(canvas.texts.size(), 1u);
  // The label starts 25 after the block's left edge and is centred on y 120, using its measured
  // height of 16.8.
  EXPECT_EQ(canvas.texts[0].pos, (Vec2{x0 + 25, 120 - 14 * 1.2f / 2}));
  EXPECT_TRUE(canvas.outlines.empty());  // no focus, no outline for Primary
}

TEST_F(Widgets, DisabledButtonSensesNothing) {
  next_frame();
  ButtonSpec spec{"Save", 40, 0, std::nullopt, ButtonKind::Secondary, false};
  Rect rect{{0, 0}, {80, 40}};
  // The table answers with every flag set, yet a disabled button must not even ask for it.
  frame.answers[widget_id("prefs", "Save", rect.min)] = {rect, true, true, true};
  WidgetResponse r = paint_button(context, spec, rect, palette);
  EXPECT_TRUE(frame.interacted.empty());
  EXPECT_FALSE(r.activated);
  EXPECT_TRUE(frame.cursors.empty());
  EXPECT_EQ(canvas.fills[0].colour, palette.disabled_bg);
  // Tab passes it by: nothing took part, so nothing gets focus.
  next_frame({key(shell::Key::Tab)});
  paint_button(context, spec, rect, palette);
  EXPECT_TRUE(canvas.outlines.empty());
}

TEST_F(Widgets, TabMovesAFocusRingAlongTheWidgets) {
  ButtonSpec first{"One", 40, 0, std::nullopt}, second{"Two", 40, 0, std::nullopt};
  Rect a{{0, 0}, {80, 40}}, b{{100, 0}, {180, 40}};
  auto draw = [&] {
    paint_button(context, first, a, palette);
    paint_button(context, second, b, palette);
  };
  next_frame();
  draw();
  EXPECT_TRUE(canvas.outlines.empty());
  // The first Tab lands on the first widget drawn. The ring is the rect grown by 2, with rounding
  // 12, two more than the button's 10.
  next_frame({key(shell::Key::Tab)});
  draw();
  ASSERT_EQ(canvas.outlines.size(), 1u);
  EXPECT_EQ(canvas.outlines[0].rect, a.expand(2));
  EXPECT_EQ(canvas.outlines[0].rounding, 12);
  EXPECT_EQ(canvas.outlines[0].stroke.width, 2);
  EXPECT_EQ(canvas.outlines[0].stroke.color, palette.focus);
  next_frame({key(shell::Key::Tab)});
  draw();
  ASSERT_EQ(canvas.outlines.size(), 1u);
  EXPECT_EQ(canvas.outlines[0].rect, b.expand(2));
  // Shift+Tab goes back to the first button.
  next_frame({key(shell::Key::Tab, true)});
  draw();
  EXPECT_EQ(canvas.outlines[0].rect, a.expand(2));
  // Enter activates the focused one only.
  next_frame({key(shell::Key::Enter)});
  // Both buttons are drawn in the same frame after Enter, yet only the focused one reports
  // activation.
  EXPECT_TRUE(paint_button(context, first, a, palette).activated);
  EXPECT_FALSE(paint_button(context, second, b, palette).activated);
}

// A click focuses the button without a ring; the ring shows once the keyboard is used and
// goes with the next press of the pointer.
TEST_F(Widgets, TheRingShowsOnlyAfterKeyboardUse) {
  ButtonSpec spec{"Record", 40, 0, std::nullopt};
  Rect rect{{0, 0}, {80, 40}};
  std::string id = widget_id("prefs", "Record", rect.min);
  shell::PointerButtonEvent press{{40, 20}, shell::PointerButton::Primary, true};
  // Setting clicked makes the press reach the button through the table as well as through the
  // events.
  frame.answers[id].clicked = true;
  next_frame({press});
  EXPECT_TRUE(paint_button(context, spec, rect, palette).has_focus);
  EXPECT_TRUE(canvas.outlines.empty());
  frame.answers.clear();
  next_frame();
  paint_button(context, spec, rect, palette);
  EXPECT_TRUE(canvas.outlines.empty()) << "the clicked button shows no ring afterwards";
  // Space on the focused button counts as keyboard use, so the ring appears.
  next_frame({key(shell::Key::Space)});
  paint_button(context, spec, rect, palette);
  EXPECT_EQ(canvas.outlines.size(), 1u) << "the keyboard used the focus";
  // The next pointer press hides the ring again.
  next_frame({press});
  paint_button(context, spec, rect, palette);
  EXPECT_TRUE(canvas.outlines.empty());
}

// Two areas (a header and a screen) share the one focus: one Tab shows one ring, and the
// activation key reaches the focused widget only, whichever area drew it.
TEST_F(Widgets, OneFocusAcrossAreasAndTheTextField) {
  // A second context over the same frame, canvas and focus, under the area name header.
  WidgetContext header{frame, canvas, focus, "header"};
  ButtonSpec gear{"Settings", 40, 0, std::nullopt}, fresh{"New code", 40, 0, std::nullopt};
  Rect a{{0, 0}, {80, 40}}, b{{0, 100}, {80, 140}}, field{{0, 200}, {200, 240}};
  std::string text;
  std::vector<bool> activated;
  auto draw = [&] {
    activated = {paint_button(header, gear, a, palette).activated, paint_button(context, fresh, b, palette).activated};
    text_field(context, field, text, "hint", false, palette);
  };
  next_frame();
  draw();
  next_frame({key(shell::Key::Tab)});
  draw();
  // The field's unfocused outline is not 2 wide, so counting width-2 strokes counts the one focus
  // ring.
  EXPECT_EQ(std::ranges::count_if(canvas.outlines, [](auto& o) { return o.stroke.width == 2; }), 1);
  EXPECT_FALSE(frame.edit_keyboard);
  next_frame({key(shell::Key::Space)});
  draw();
  // Space reaches the header's focused button only, not the button drawn by the other area.
  EXPECT_EQ(activated, (std::vector<bool>{true, false}));
  // The field is the third stop; the editor is told to take the keyboard, and gives it up
  // when Tab moves on.
  next_frame({key(shell::Key::Tab)});
  draw();
  next_frame({key(shell::Key::Tab)});
  draw();
  EXPECT_TRUE(frame.edit_keyboard);
  EXPECT_EQ(canvas.outlines[0].stroke.color, palette.focus);  // the field's own frame, the only one
  EXPECT_EQ(canvas.outlines.size(), 1u);
  next_frame({key(shell::Key::Tab)});
  draw();
  EXPECT_FALSE(frame.edit_keyboard);
  // Another screen: nothing keeps focus.
  focus.reset();
  next_frame({key(shell::Key::Space)});
  draw();
  EXPECT_EQ(activated, (std::vector<bool>{false, false}));
}

TEST_F(Widgets, DisabledSwitchSensesNothingAndTabPassesIt) {
  Rect rect{{10, 10}, {54, 36}};
  bool on = true;
  // The table reports the switch hovered and clicked; disabled, it is never asked, and on keeps
  // its value.
  frame.answers[widget_id("prefs", "toggle", rect.min)] = {rect, true, false, true};
  next_frame();
  EXPECT_FALSE(toggle_switch(context, rect, on, palette, false).changed);
  EXPECT_TRUE(on);
  EXPECT_TRUE(frame.interacted.empty());
  EXPECT_EQ(canvas.fills[0].colour, palette.disabled_bg);
  next_frame({key(shell::Key::Tab)});
  toggle_switch(context, rect, on, palette, false);
  EXPECT_TRUE(canvas.outlines.empty());
}

TEST(Ellipsize, CutsAtACharacterAndKeepsTheStoredText) {
  RecordingCanvas canvas;  // 7 points a byte at 14 points
  const shell::FontId font{shell::PROPORTIONAL, 14};
  struct Case {
    std::string text;
    float width;
    std::string shown;
  };
  // Widths trace as bytes x 7, plus 21 for the mark. "Des…" is 21 + 21 = 42. "Desk…" drops the
  // blank that "Desk " would have kept at 35 + 21 = 56. "Zo…" stops at 14 points, because a third
  // byte would split ë. A width of 10 shows the mark alone, though the mark is 21 wide. The
  // 60000-byte text keeps 49 points, seven x.
  const Case cases[] = {
      {"Desk", 28, "Desk"},                 // fits exactly
      {"Desktop", 42, "Des…"},              // "…" is three bytes: 21 points
      {"Desk tops", 56, "Desk…"},           // no blank before the mark
      {"Zoë’s PC", 42, "Zo…"},              // never inside a character's bytes
      {"abc", 10, "…"},                     // nothing fits but the mark
      {std::string(60000, 'x'), 70, "xxxxxxx…"},
  };
  for (const auto& c : cases) {
    std::string shown = ellipsize(canvas, c.text, font, c.width);
    EXPECT_EQ(shown, c.shown) << c.text.substr(0, 20) << " in " << c.width;
  }
}

TEST(DrawnBoxes, ItemsBelongToTheInnermostHolder) {
  DrawnBoxes boxes;
  // While enabled is false, item records nothing.
  boxes.item("ignored", {{0, 0}, {1, 1}});  // off: records nothing
  EXPECT_TRUE(boxes.items().empty());
  boxes.enabled = true;
  // In lines, this holder's extra true shows as clips, and heading's extra true shows as cut where
  // the content holder reads whole.
  boxes.begin("content", {{0, 0}, {100, 100}}, true);
  boxes.begin("card", {{10, 10}, {90, 50}});
  boxes.item("button", {{20, 20}, {40, 40}});
  boxes.end();
  boxes.item("heading", {{10, 60}, {50, 70}}, true);
  boxes.end();
  // After the outermost end, items belong to the window.
  boxes.item("footer", {{0, 100}, {100, 120}});
  ASSERT_EQ(boxes.items().size(), 3u);
  EXPECT_EQ(boxes.items()[0].within, "card");
  EXPECT_EQ(boxes.items()[1].within, "content");
  EXPECT_EQ(boxes.items()[2].within, "window");
  // holders()[1] is card, held in content.
  EXPECT_EQ(boxes.holders()[1].within, "content");
  // lines() lists holders and items in the order they were opened or added, tab-separated, with
  // one decimal per coordinate; index 3 is heading, after content, card and button.
  EXPECT_EQ(boxes.lines()[0], "holder\tcontent\twindow\t0.0,0.0,100.0,100.0\twhole\tclips");
  EXPECT_EQ(boxes.lines()[3], "item\theading\tcontent\t10.0,60.0,50.0,70.0\tcut\t");
}

TEST(BreaksInsideWord, SpacedWordsWiderThanTheLine) {
  RecordingCanvas canvas;
  const shell::FontId font{shell::PROPORTIONAL, 10};  // 5 points a byte
  // At 5 points a byte, each word of "Find this PC" is at most 20 points and fits in 25, while
  // "Übertragung" is 12 bytes, 60 points, wider than 40.
  EXPECT_FALSE(breaks_inside_word(canvas, "Find this PC", font, 25));
  EXPECT_TRUE(breaks_inside_word(canvas, "Übertragung starten", font, 40));
  // Each of these characters is three bytes, 15 points: 画面を is 45 and キャプチャ is 75. A width of 75
  // allows a break between the two words, but 60 would need one inside the katakana word.
  EXPECT_FALSE(breaks_inside_word(canvas, "画面をキャプチャ", font, 75));  // 画面を | キャプチャ
  EXPECT_TRUE(breaks_inside_word(canvas, "画面をキャプチャ", font, 60));   // but never inside the katakana word
}

TEST_F(Widgets, HoverAsksForThePointingHand) {
  next_frame();
  Rect rect{{0, 0}, {40, 40}};
  // An icon button's id uses the icon's number as its key.
  frame.answers[widget_id("prefs", std::to_string(int(Icon::Close)), rect.min)] = {rect, true};
  icon_button(context, rect, palette, Icon::Close, false, palette.text);
  EXPECT_EQ(frame.cursors, std::vector{shell::Cursor::PointingHand});
  ASSERT_EQ(canvas.fills.size(), 1u);
  EXPECT_EQ(canvas.fills[0].colour, palette.hover);
  // The icon fills the middle half of the 40-point square: 20 points, from 10 to 30.
  EXPECT_EQ(canvas.icons[0].square, (Rect{{10, 10}, {30, 30}}));
  next_frame();
  frame.answers.clear();
  // With no table entry the button is not hovered, yet the active flag alone gives it the pressed
  // fill.
  icon_button(context, rect, palette, Icon::Close, true, palette.text);  // active
  EXPECT_EQ(canvas.fills[0].colour, palette.pressed);
}

TEST_F(Widgets, SwitchFlipsOnClickAndKeyAndSlides) {
  Rect rect{{10, 10}, {54, 36}};
  bool on = false;
  std::string id = widget_id("prefs", "toggle", rect.min);
  next_frame();
  // Set after next_frame, which leaves the table alone, so this frame's click flips the switch.
  frame.answers[id] = {rect, true, false, true};
  EXPECT_TRUE(toggle_switch(context, rect, on, palette).changed);
  EXPECT_TRUE(on);
  frame.answers.clear();
  next_frame({key(shell::Key::Space)});  // focused by the click
  EXPECT_TRUE(toggle_switch(context, rect, on, palette).changed);
  EXPECT_FALSE(on);
  // With no click and no key, nothing changes.
  next_frame();
  EXPECT_FALSE(toggle_switch(context, rect, on, palette).changed);

  // Half way the track and knob show the half-mixed colours; the knob is half across.
  canvas.reset();
  // At position 0.5, the 44 x 26 track has rounding 13, half its height, and the knob of radius 10
  // sits at x 32, the track's centre.
  paint_switch(canvas, rect, 0.5f, false, palette);
  EXPECT_EQ(canvas.fills[0].rounding, 13);
  EXPECT_EQ(canvas.fills[0].colour, mix(palette.switch_off, palette.accent, 0.5f));
  EXPECT_EQ(canvas.circles[0].colour, mix(palette.knob_off, palette.knob_on, 0.5f));
  EXPECT_FLOAT_EQ(canvas.circles[0].centre.x, 32);
  EXPECT_EQ(canvas.circles[0].radius, 10);
  // mix rounds each channel: halfway from 0 to 255 is 127.5, which becomes 128, and 100 to 0 gives
  // 50.
  EXPECT_EQ(mix(Colour{0, 100, 255, 255}, Colour{255, 0, 0, 255}, 0.5f), (Colour{128, 50, 128, 255}));
}

TEST_F(Widgets, TextFieldOutlineFollowsFocus) {
  Rect rect{{0, 0}, {200, 40}};
  std::string text;
  next_frame();
  text_field(context, rect, text, "Name", false, palette);
  // Unfocused, the field is filled with the background colour, outlined in line_strong, and uses
  // 15-point text.
  EXPECT_EQ(canvas.fills[0].colour, palette.bg);
  EXPECT_EQ(canvas.outlines[0].stroke.color, palette.line_strong);
  EXPECT_EQ(frame.edit_hint, "Name");
  EXPECT_EQ(frame.edit_font.size, 15);
  // From here the editor reports focus; passing true also asks for the monospace family.
  frame.edit.has_focus = true;
  next_frame();
  text_field(context, rect, text, "Name", true, palette);
  EXPECT_EQ(frame.edit_font.family, shell::MONOSPACE);
  next_frame();
  text_field(context, rect, text, "Name", true, palette);
  EXPECT_EQ(canvas.outlines[0].stroke.color, palette.focus);
}

TEST_F(Widgets, NoticeCardAndRowLabelLayout) {
  // The card's height adds 16 above, the 14-point title's 16.8, a 4-point gap, the 13.5-point
  // body's 16.2 and 16 below. The icon sits 16 in from the top-left corner, and the texts start 48
  // in.
  Rect card = notice_card(canvas, 300, 50, 400, "Hi", "Yo", 100, palette);
  EXPECT_EQ(card.min, (Vec2{100, 50}));
  EXPECT_FLOAT_EQ(card.height(), 16 + 14 * 1.2f + 4 + 13.5f * 1.2f + 16);
  EXPECT_EQ(canvas.fills[0].colour, palette.danger_bg);
  EXPECT_EQ(canvas.outlines[0].stroke.color, palette.danger_line);
  EXPECT_EQ(canvas.icons[0].square, (Rect{{116, 66}, {136, 86}}));
  EXPECT_EQ(canvas.texts[0].pos, (Vec2{148, 66}));
  EXPECT_FLOAT_EQ(canvas.texts[1].pos.y, 66 + 14 * 1.2f + 4);
  EXPECT_FLOAT_EQ(canvas.texts[0].wrap, 400 - 64 - 100);

  RecordingCanvas empty;
  // With both texts empty, the card still keeps a height of 56 and draws no text.
  EXPECT_FLOAT_EQ(notice_card(empty, 300, 50, 400, "", "", 0, palette).height(), 56);  // never lower
  EXPECT_TRUE(empty.texts.empty());

  canvas.reset();
  row_label(canvas, palette.text, palette.text_faint, {{0, 0}, {400, 60}}, "Title", "Hint");
  ASSERT_EQ(canvas.texts.size(), 2u);
  // The 13.5-point title and the 12-point hint, 2 apart, form a 32.6-point block centred in the
  // 60-point row.
  float block = 13.5f * 1.2f + 2 + 12 * 1.2f;
  EXPECT_FLOAT_EQ(canvas.texts[0].pos.y, 30 - block / 2);
  EXPECT_FLOAT_EQ(canvas.texts[1].pos.y, 30 - block / 2 + 13.5f * 1.2f + 2);
  EXPECT_EQ(canvas.texts[0].pos.x, 16);
  EXPECT_EQ(canvas.texts[0].wrap, 400 - 32);  // no control: the whole row inside its margins
  canvas.reset();
  // The texts wrap 12 before the row's control: a field from the middle, a switch at the right.
  row_label(canvas, palette.text, palette.text_faint, {{0, 0}, {400, 60}}, "Title", "Hint", 200);
  EXPECT_EQ(canvas.texts[0].wrap, 200 - 12 - 16);
  EXPECT_EQ(canvas.texts[1].wrap, 200 - 12 - 16);
  canvas.reset();
  row_label(canvas, palette.text, palette.text_faint, {{0, 0}, {400, 60}}, "Title", "Hint", 340);
  EXPECT_EQ(canvas.texts[0].wrap, 340 - 12 - 16);
  canvas.reset();
  // An empty title with no hint draws nothing at all.
  row_label(canvas, palette.text, palette.text_faint, {{0, 0}, {400, 60}}, "", std::nullopt);
  EXPECT_TRUE(canvas.texts.empty());
}

TEST(IconTexturesCache, OneTexturePerIconAndPixelSize) {
  WidgetFrame frame;
  IconTextures icons;
  shell::Painter painter{nullptr, nullptr};
  // The second paint at the same pixel size reuses the texture, so three paints make only two
  // loads.
  icons.paint(frame, painter, Icon::Settings, {{0, 0}, {40, 40}}, palette_white());
  icons.paint(frame, painter, Icon::Settings, {{100, 0}, {140, 40}}, palette_white());
  frame.ppp = 1.5f;
  // At 1.5 pixels a point, a 20-point square is 30 pixels: a new size, so a second texture named
  // by that pixel size. The byte counts 6400 and 3600 are four bytes a pixel.
  icons.paint(frame, painter, Icon::Settings, {{0, 0}, {20, 20}}, palette_white());
  EXPECT_EQ(frame.textures, (std::vector<std::string>{"icon-Settings-40 40x40 6400", "icon-Settings-30 30x30 3600"}));
  EXPECT_EQ(icons.size(), 2u);
}

TEST(WidgetId, CornerAsIntegersTowardZero) {
  // Coordinates are cut toward zero: 10.9 gives 10 and -1.7 gives -1. NaN becomes 0, and a value
  // beyond int's range is held at its largest, 2147483647.
  EXPECT_EQ(widget_id("a", "k", {10.9f, -1.7f}), "a/k@10,-1");
  EXPECT_EQ(widget_id("a", "k", {std::nanf(""), 1e20f}), "a/k@0,2147483647");
}

// Joined with the system's separator: a Linux folder reads "Pictures/Orvelle".
TEST(ShortFolderName, LastTwoComponents) {
#ifdef _WIN32
  // On Windows the same paths join with a backslash, so a folder right under the root reads as two
  // backslashes before its name.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Pictures/Orvelle/shot.png", "Pictures\\Orvelle"},
      {"/Captures/shot.png", "\\\\Captures"},
      {"/shot.png", "\\"},
      {"shot.png", ""},
      {"rel/dir/x.png", "rel\\dir"},
  };
#else
  // The last two folders of the path join with a slash. Under the root the first is empty, which
  // gives /Captures; the root alone gives /, and a bare file name gives nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Pictures/Orvelle/shot.png", "Pictures/Orvelle"},
      {"/Captures/shot.png", "/Captures"},
      {"/shot.png", "/"},
      {"shot.png", ""},
      {"rel/dir/x.png", "rel/dir"},
  };
#endif
  for (auto [path, expected] : cases) EXPECT_EQ(short_folder_name(path), expected) << path;
}

}  // namespace
}  // namespace orvelle::ui
