#include "orvelle/os/locale.h"

#include <string_view>

#include "orvelle/os/env.h"

namespace orvelle::os {

namespace {

// "C", "POSIX", and either with a code set or modifier ("C.UTF-8"): no language chosen.
bool is_c_locale(std::string_view name) {
  std::string_view language = name.substr(0, name.find_first_of(".@"));
  return language == "C" || language == "POSIX";
}

}  // namespace

std::optional<std::string> user_locale_name() {
  // POSIX treats an empty variable as unset and moves on to the next one.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = get_env(variable);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::vector<std::string> preferred_language_names() {
  std::vector<std::string> names;
  auto locale = user_locale_name();
  // As in glibc: the C locale's messages are fixed, whatever LANGUAGE says.
  if (locale && !is_c_locale(*locale)) {
    if (auto list = get_env("LANGUAGE")) {
      std::string_view rest = *list;
      while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) names.emplace_back(entry);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      }
    }
  }
  if (names.empty() && locale) names.push_back(*locale);
  return names;
}

}  // namespace orvelle::os
