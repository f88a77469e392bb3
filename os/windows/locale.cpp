#include "orvelle/os/locale.h"

#include "sys_support.h"

namespace orvelle::os {

std::optional<std::string> user_locale_name() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  // n counts the terminating null: 0 is a failure, 1 an empty name.
  if (n <= 1) return std::nullopt;
  return win::narrow(std::wstring_view(name, static_cast<std::size_t>(n - 1)));
}

std::vector<std::string> preferred_language_names() {
  std::vector<std::string> names;
  if (auto name = user_locale_name()) names.push_back(std::move(*name));
  return names;
}

}  // namespace orvelle::os
