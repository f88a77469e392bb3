#include "orvelle/os/arguments.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include "text.h"

namespace orvelle::os {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Only when out of memory; the narrow form is then the best there is.
    if (argc < 1) return {};
    return {argv + 1, argv + argc};
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win::narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace orvelle::os
