#pragma once
// DLLs that not every edition of Windows has, looked up when first needed instead of being
// imported: Media Foundation (missing from the N and KN editions without the Media Feature
// Pack) and the WLAN API (missing from Windows Server without its WLAN service). A DLL the
// executable imported would stop the program from starting at all, even for the icon export.
// Include only from os/windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "orvelle/error.h"

namespace orvelle::os::win {

// A DLL of the system folder (never one beside the program or in the working folder), loaded
// once. It stays loaded for the rest of the process: its objects and threads may outlive
// whatever asked for it, and the process ends by TerminateProcess, which unloads nothing.
class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name);
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  // Why it is missing: "<name>: <the system's text>"; empty when loaded.
  const std::string& why_missing() const { return why_missing_; }

  // Sets `into` to the DLL's function of that name, of the pointer's type; false (and null)
  // when the DLL or the function is missing.
  template <class Function>
  bool find(Function*& into, const char* name) const {
    FARPROC address = module_ ? ::GetProcAddress(module_, name) : nullptr;
    into = reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
    return into != nullptr;
  }

 private:
  HMODULE module_ = nullptr;
  std::string why_missing_;
};

}  // namespace orvelle::os::win
