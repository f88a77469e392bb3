#include "orvelle/os/console.h"

#include <windows.h>
#include <io.h>

#include <cstdio>

namespace orvelle::os {

namespace {

bool leads_somewhere(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The C stream and the Win32 standard handle both: the log sink writes through the latter.
void join_console(std::FILE* stream, DWORD which) {
  if (!std::freopen("CONOUT$", "w", stream)) return;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle != INVALID_HANDLE_VALUE) SetStdHandle(which, handle);
}

}  // namespace

void use_parent_console() {
  bool out = leads_somewhere(STD_OUTPUT_HANDLE);
  bool err = leads_somewhere(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer or without a console
  if (!out) join_console(stdout, STD_OUTPUT_HANDLE);
  if (!err) join_console(stderr, STD_ERROR_HANDLE);
}

}  // namespace orvelle::os
