#pragma once
// The user's locale as the system names it.
#include <optional>
#include <string>

namespace orvelle::os {

// The name of the user's locale for messages, as the system gives it ("de_DE.UTF-8" on
// Linux: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty), or nullopt
// when none is set. Windows: the user default locale name, such as "de-DE".
std::optional<std::string> user_locale_name();

}  // namespace orvelle::os
