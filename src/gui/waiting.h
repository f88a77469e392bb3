#pragma once
// The waiting screen: drawn over the whole window body while no phone picture is shown.
#include "gui/header_bar.h"
#include "gui/hooks.h"
#include "orvelle/shell/shell.h"

namespace orvelle::gui {

struct App;

// Stand-in until the waiting screen itself lands: the header bar over the window's
// placeholder (name and code).
inline void waiting_screen(App& app, shell::Frame& frame, shell::Rect body) {
  header_bar(app, frame, {body.min, {body.max.x, body.min.y + HEADER_HEIGHT}}, false);
  hooks::main_view(app, frame, false, false, 0);
}

}  // namespace orvelle::gui
