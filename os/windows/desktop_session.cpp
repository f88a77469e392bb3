#include "orvelle/os/desktop_session.h"

#include "sys_support.h"

namespace orvelle::os {

namespace {

// The window's thread owns these; the window procedure runs on it.
HWND watched = nullptr;
WNDPROC previous = nullptr;
std::function<void()> ending_now;

LRESULT CALLBACK session_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_QUERYENDSESSION) return TRUE;  // never hold the session up
  if (message == WM_ENDSESSION && wparam) {
    // Once this returns the system may end the process at any moment: finish here.
    if (ending_now) {
      std::function<void()> ending = std::move(ending_now);
      ending_now = nullptr;
      ending();
    }
    return 0;
  }
  return ::CallWindowProcW(previous, window, message, wparam, lparam);
}

}  // namespace

void on_desktop_session_end(std::uintptr_t native_window, std::function<void()> ending) {
  stop_watching_desktop_session();
  auto window = reinterpret_cast<HWND>(native_window);
  if (!window) return;
  ending_now = std::move(ending);
  previous = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(session_proc)));
  if (previous) watched = window;
}

void stop_watching_desktop_session() {
  if (watched && previous) ::SetWindowLongPtrW(watched, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  watched = nullptr;
  previous = nullptr;
  ending_now = nullptr;
}

}  // namespace orvelle::os
