#include "orvelle/os/locale.h"

#include "orvelle/os/env.h"

namespace orvelle::os {

std::optional<std::string> user_locale_name() {
  // POSIX treats an empty variable as unset and moves on to the next one.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = get_env(variable);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace orvelle::os
