#pragma once
// Process environment.
#include <optional>
#include <string>

namespace orvelle::os {

// The raw value of an environment variable, or nullopt when it is not set. The bytes are
// returned as they are; callers that need Unicode check them.
std::optional<std::string> get_env(const std::string& name);

}  // namespace orvelle::os
