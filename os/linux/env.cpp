#include "orvelle/os/env.h"

#include <cstdlib>

namespace orvelle::os {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace orvelle::os
