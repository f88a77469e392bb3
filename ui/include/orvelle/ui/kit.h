#pragma once
// How the main view, header bar and showing screen reach the widgets: the palette the App
// applied, icons and widgets drawn with the screens' own icon cache and keyboard focus, and
// the tooltip bubble. Main thread only.
#include <string_view>

#include "orvelle/ui/icons.h"
#include "orvelle/ui/palette.h"
#include "orvelle/ui/widgets.h"
#include "orvelle/shell/shell.h"

namespace orvelle::ui {
struct App;
}  // namespace orvelle::ui

namespace orvelle::ui::kit {

// The full palette for the appearance the App applied last.
const Palette& palette_of(const App& app);

void paint_icon(App& app, shell::Frame& frame, const shell::Painter& painter, Icon icon, shell::Rect rect, Colour tint);
Vec2 button_size(App& app, shell::Frame& frame, const ButtonSpec& spec);
// `area` names the screen, so that equal buttons on two screens stay two widgets.
WidgetResponse paint_button(App& app, shell::Frame& frame, std::string_view area, const ButtonSpec& spec,
                            shell::Rect rect, const Palette& palette);
WidgetResponse icon_button(App& app, shell::Frame& frame, std::string_view area, shell::Rect rect,
                           const Palette& palette, Icon icon, bool active, Colour icon_colour);

// A tooltip bubble for `control` on the layer above everything, kept 8 points inside the
// window: above the control, or below it when `below`; on the other side where that edge
// of the window would cut it.
void tooltip(shell::Frame& frame, const Palette& palette, shell::Rect control, std::string_view text,
             bool below = false);

// The shadow under a pop-up, `alpha` at its darkest: many thin layers for the blur the
// toolkit lacks, so that no step shows; lighter on a light background, where a dark one
// would read as a grey halo.
void soft_shadow(const shell::Painter& painter, shell::Rect rect, float rounding, float alpha, bool dark_background);

// The widgets' context for one area of a screen, with the window's focus and box record.
WidgetContext widgets(App& app, shell::Frame& frame, Canvas& canvas, std::string_view area);
DrawnBoxes& boxes(App& app);

// What a screen draws with in one frame: the body layer, a canvas over it with the screens'
// icons, the widgets' context for the screen's `area` and the palette the App applied. It
// refers into itself, so it is never copied.
struct ScreenContext {
  ScreenContext(App& app, shell::Frame& frame, std::string_view area);
  ScreenContext(const ScreenContext&) = delete;
  ScreenContext& operator=(const ScreenContext&) = delete;

  App& app;
  shell::Frame& frame;
  shell::Painter painter;
  FrameCanvas canvas;
  WidgetContext widgets;
  Palette palette;
};

// A name from outside (a phone's, the PC's) cut to one line of `width`; the stored value
// stays whole.
std::string shown_name(shell::Painter painter, std::string_view name, shell::FontId font, float width);

// Text drawn wrapped at `width`, its box recorded under `name`; a word wider than the line
// is recorded as cut.
shell::Rect wrapped_text(App& app, shell::Painter painter, std::string_view name, Vec2 top_left, float width,
                         std::string_view text, shell::FontId font, Colour colour);
// Text on one line at an anchor, its box recorded under `name`.
shell::Rect line_text(App& app, shell::Painter painter, std::string_view name, Vec2 anchor, shell::Align align,
                      std::string_view text, shell::FontId font, Colour colour);

}  // namespace orvelle::ui::kit
