#include "orvelle/os/env.h"

#include "sys_support.h"

namespace orvelle::os {

std::optional<std::string> get_env(const std::string& name) {
  std::wstring wide_name = win::widen(name);
  std::wstring value(64, L'\0');
  while (true) {
    // A value that is set but empty also gives 0: only the error code tells them apart.
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: n is the size needed, terminator included. The value may grow meanwhile.
    if (n >= value.size()) {
      value.resize(n + 1);
      continue;
    }
    value.resize(n);
    return win::narrow(value);
  }
}

std::optional<std::string> computer_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size) || size == 0) return std::nullopt;
  return win::narrow(std::wstring(name, size));
}

}  // namespace orvelle::os
