#include "orvelle/os/window.h"

#include <windows.h>

#include <initializer_list>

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

void keep_window_system_libraries() {
  // GLFW's game controller DLLs (win32_init.c, loadLibraries), the first XInput it finds
  // loaded. Pinned: FreeLibrary then never unloads them, and the process ends by
  // TerminateProcess (os/exit.h), which unloads nothing either.
  for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll",
                              L"xinput1_1.dll", L"dinput8.dll"}) {
    HMODULE module = nullptr;
    (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
  }
}

}  // namespace orvelle::os
