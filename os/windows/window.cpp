#include "orvelle/os/window.h"

#include <windows.h>

namespace orvelle::os {

bool raise_window(std::uintptr_t native_handle) {
  if (native_handle == 0) return false;
  HWND window = reinterpret_cast<HWND>(native_handle);
  ShowWindow(window, SW_SHOW);
  // SW_RESTORE on a window that is not minimised would take a maximised one out of its size.
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  return true;
}

}  // namespace orvelle::os
