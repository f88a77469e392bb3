#include "orvelle/os/window.h"

namespace orvelle::os {

// The window shell shows and raises its own X11 or Wayland window.
bool raise_window(std::uintptr_t) { return false; }

// GLFW loads no library on Linux that runs threads of its own.
void keep_window_system_libraries() {}

}  // namespace orvelle::os
