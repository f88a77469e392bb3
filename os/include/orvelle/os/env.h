#pragma once
// Process environment and the computer's name.
#include <optional>
#include <string>

namespace orvelle::os {

// The raw value of an environment variable, or nullopt when it is not set. The bytes are
// returned as they are; callers that need Unicode check them. Windows keeps the environment
// as UTF-16: the name is given and the value returned as UTF-8 (an unpaired surrogate becomes
// U+FFFD). A variable that is set but empty gives an empty text, not nullopt.
std::optional<std::string> get_env(const std::string& name);

// The computer's own name, as the system keeps it (Linux: gethostname; Windows: the name
// that COMPUTERNAME holds); nullopt when it cannot be read or is empty.
std::optional<std::string> computer_name();

}  // namespace orvelle::os
