#include "orvelle/os/signals.h"

#include <mutex>

#include "sys_support.h"

namespace orvelle::os {

namespace {

std::function<void()>* pending = nullptr;
std::once_flag finishing;

// Runs on a thread the system starts for the event. A second event waits here until the
// first one's work is done; returning FALSE then lets the default handler end the process
// with the status the event would have given.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      std::call_once(finishing, [] {
        if (pending && *pending) (*pending)();
      });
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void on_termination(std::function<void()> before_exit) {
  // Kept for the life of the process: the handler may run at any moment until it ends.
  pending = new std::function<void()>(std::move(before_exit));
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace orvelle::os
