#pragma once
// The waiting screen: drawn over the whole window body while no phone picture is shown.
#include "gui/header_bar.h"
#include "gui/mod.h"
#include "orvelle/shell/shell.h"

namespace orvelle::gui {

// Stand-in until the waiting screen itself lands: the header bar over the name and the code.
inline void waiting_screen(App& app, shell::Frame& frame, shell::Rect body) {
  header_bar(app, frame, {body.min, {body.max.x, body.min.y + HEADER_HEIGHT}}, false);
  auto painter = frame.painter();
  shell::Rect screen = frame.screen_rect();
  painter.text(screen.center(), shell::Align::CenterBottom, "Orvelle", {shell::PROPORTIONAL, 28}, app.palette.text);
  painter.text(screen.center() + shell::Vec2{0, 12}, shell::Align::CenterTop, app.shared->code.get(),
               {shell::MONOSPACE, 40}, app.palette.text);
}

}  // namespace orvelle::gui
