#pragma once
// Process environment.
#include <optional>
#include <string>

namespace orvelle::os {

// The raw value of an environment variable, or nullopt when it is not set. The bytes are
// returned as they are; callers that need Unicode check them. Windows keeps the environment
// as UTF-16: the name is given and the value returned as UTF-8 (an unpaired surrogate becomes
// U+FFFD). A variable that is set but empty gives an empty text, not nullopt.
std::optional<std::string> get_env(const std::string& name);

}  // namespace orvelle::os
