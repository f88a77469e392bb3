#include "orvelle/os/desktop_session.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

namespace orvelle::os {

namespace {

// Only the window's thread talks to the X server, so only it can meet the lost connection.
std::function<void()>* ending_now = nullptr;

// Xlib calls this when the connection breaks and ends the process once it returns; it never
// returns here. The work runs first, so a recording is finished before the process ends.
int on_io_error(Display*) {
  if (ending_now && *ending_now) {
    std::function<void()> ending = std::move(*ending_now);
    ending();
  }
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void on_desktop_session_end(std::uintptr_t, std::function<void()> ending) {
  if (!ending_now) ending_now = new std::function<void()>;
  *ending_now = std::move(ending);
  XSetIOErrorHandler(on_io_error);
}

void stop_watching_desktop_session() {
  if (ending_now) *ending_now = nullptr;
}

}  // namespace orvelle::os
