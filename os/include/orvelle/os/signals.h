#pragma once
// Termination requests from outside (Linux: SIGINT, SIGTERM; Windows: console control events).
#include <functional>

namespace orvelle::os {

// Runs `before_exit` on a thread of its own when the process is asked to terminate, then
// ends the process as the request would have. Call it once, on the main thread, before any
// other thread starts: later threads inherit the blocked signals.
void on_termination(std::function<void()> before_exit);

}  // namespace orvelle::os
