#pragma once
// Bringing the program's main window to the user from any thread.
#include <cstdint>

namespace orvelle::os {

// Shows the native window, restores it when minimised and brings it to the front. False
// (nothing done) for a handle of 0 and on systems whose window shell raises the window itself
// (Linux): the caller then asks the window shell.
bool raise_window(std::uintptr_t native_handle);

}  // namespace orvelle::os
