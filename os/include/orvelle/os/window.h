#pragma once
// Bringing the program's main window to the user from any thread, and what the window system
// loaded for itself kept for the process.
#include <cstdint>

namespace orvelle::os {

// Shows the native window, restores it when minimised and brings it to the front. False
// (nothing done) for a handle of 0 and on systems whose window shell raises the window itself
// (Linux): the caller then asks the window shell.
bool raise_window(std::uintptr_t native_handle);

// Called once the window system has started (glfwInit). On Windows GLFW loads the game
// controller DLLs (XInput, DirectInput) at its start and frees them at its end, glfwTerminate;
// XInput runs a thread of its own, which may still be leaving XInput's code when the DLL goes
// (under Wine "Unhandled page fault on execute access" inside the freed DLL, as the window
// closes). Those DLLs are kept loaded until the process ends instead. Nothing on Linux.
void keep_window_system_libraries();

}  // namespace orvelle::os
