#pragma once
// Termination requests from outside (Linux: SIGINT, SIGTERM, SIGHUP; Windows: console control
// events).
#include <functional>

namespace orvelle::os {

// Runs `before_exit` on a thread of its own when the process is asked to terminate, then
// ends the process as the request would have. `before_exit` may ask the program's ordinary
// exit path to run and wait for it; the process ends when `before_exit` returns (on Linux
// end_process, where that path arrives, waits for it, so that the status is the signal's). Call it once, on the main thread, before any other thread
// starts: later threads inherit the blocked signals. A signal ignored when the program started
// (nohup) stays ignored. SIGHUP is the closed terminal and the ended session. Windows: on Ctrl+C,
// Ctrl+Break, console close, log-off and shut-down; the system's handler thread runs it
// and then the default handler ends the process.
void on_termination(std::function<void()> before_exit);

}  // namespace orvelle::os
