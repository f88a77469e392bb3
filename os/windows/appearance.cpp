#include "orvelle/os/appearance.h"

#include "sys_support.h"

namespace orvelle::os {

std::optional<bool> read_system_prefers_light() {
  // The per-user app theme of the Personalization settings: 1 light, 0 dark; absent on
  // systems without a dark mode.
  DWORD value = 0;
  DWORD size = sizeof value;
  LONG status = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value != 0;
}

}  // namespace orvelle::os
