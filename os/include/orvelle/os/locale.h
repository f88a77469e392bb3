#pragma once
// The user's locale as the system names it.
#include <optional>
#include <string>
#include <vector>

namespace orvelle::os {

// The name of the user's locale for messages, as the system gives it ("de_DE.UTF-8" on
// Linux: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty), or nullopt
// when none is set. Windows: the user default locale name, such as "de-DE".
std::optional<std::string> user_locale_name();

// The languages the user asked for, the most wanted first, as the system names them. Linux,
// as gettext reads them: the entries of LANGUAGE (a list separated by ":"), which replace the
// locale; without any, or while the locale is C or POSIX (or none is set), user_locale_name()
// alone. Windows: user_locale_name() alone.
std::vector<std::string> preferred_language_names();

}  // namespace orvelle::os
