#include "orvelle/os/env.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace orvelle::os {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> computer_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // A name cut to the buffer need not end in a terminator; the last byte stays 0.
  if (::gethostname(name, HOST_NAME_MAX) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace orvelle::os
