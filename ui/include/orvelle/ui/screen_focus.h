#pragma once
// The keyboard focus that the waiting screen and the preferences share (one of them is
// drawn per frame). Main thread only.
#include "orvelle/ui/widgets.h"

namespace orvelle::gui {

// The focus of the screen being drawn, started for this frame.
KeyboardFocus& screen_focus(shell::Frame& frame);

}  // namespace orvelle::gui
