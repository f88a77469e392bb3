#pragma once
// The end of the desktop session as the window system tells the window's thread. Linux: the
// X server's connection is gone (Xlib would otherwise end the process on the spot, in the
// middle of whatever it was doing). Windows: log-off and shut-down (WM_ENDSESSION), after
// which the system may end the process at any moment.
#include <cstdint>
#include <functional>

namespace orvelle::os {

// Runs `ending` on the window's thread, inside the system's call, when the session ends for
// the window `native_window` (the Windows handle; unused on Linux). On Linux the process then
// ends with status 1, as nothing of the display is left to go on with; on Windows the system
// ends it. Call on the window's thread; a second call replaces the first.
void on_desktop_session_end(std::uintptr_t native_window, std::function<void()> ending);

// Stops watching before the window goes away; an end after that goes the system's own way.
void stop_watching_desktop_session();

}  // namespace orvelle::os
