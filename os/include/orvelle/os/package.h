#pragma once
// Whether this program was installed as a packaged app (with its own sandbox and updates).

namespace orvelle::os {

// Asks the system each call; callers keep the answer. Always false on Linux.
bool running_as_package();

}  // namespace orvelle::os
