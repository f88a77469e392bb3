/*
 * Loads a DLL only from the system folder, recording the system's reason when loading fails.
 */
#include "system_library.h"

#include "text.h"

namespace orvelle::os::win {

SystemLibrary::SystemLibrary(const wchar_t* name) {
  module_ = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module_) why_missing_ = narrow(name) + ": " + system_message(::GetLastError());
}

}  // namespace orvelle::os::win
