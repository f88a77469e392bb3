#pragma once
// The desktop's light or dark preference.
#include <optional>

namespace orvelle::os {

// true: the desktop prefers light; false: dark; none: no preference, or nobody to ask.
// Blocks for up to a second (it asks another process): call it off the main thread.
std::optional<bool> read_system_prefers_light();

}  // namespace orvelle::os
