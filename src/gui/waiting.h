#pragma once
// The waiting screen: drawn over the whole window body while no phone picture is shown.
#include "orvelle/shell/shell.h"

namespace orvelle::gui {

struct App;

// Stand-in until the waiting screen itself lands: draws nothing.
inline void waiting_screen(App&, shell::Frame&, shell::Rect) {}

}  // namespace orvelle::gui
