#include "orvelle/os/window.h"

namespace orvelle::os {

// The window shell shows and raises its own X11 or Wayland window.
bool raise_window(std::uintptr_t) { return false; }

}  // namespace orvelle::os
