#pragma once
// How the main view, header bar and showing screen reach the widgets: the palette the App
// applied, icons and widgets drawn with the screens' own icon cache and keyboard focus, and
// the tooltip bubble. Main thread only.
#include <string_view>

#include "orvelle/ui/icons.h"
#include "orvelle/ui/palette.h"
#include "orvelle/ui/widgets.h"
#include "orvelle/shell/shell.h"

namespace orvelle::gui {

struct App;

namespace kit {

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
// window sideways: above the control, or below it when `below`.
void tooltip(shell::Frame& frame, const Palette& palette, shell::Rect control, std::string_view text, bool below = false);

}  // namespace kit
}  // namespace orvelle::gui
