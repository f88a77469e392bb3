#pragma once
// How many files and sockets the process may hold open at once.
#include <cstdint>

#include "orvelle/error.h"

namespace orvelle::os {

// Raises the process's own limit to the most the system allows it (on Linux the soft
// RLIMIT_NOFILE to the hard one) and returns the limit now in force. Windows has no such
// per-process limit for sockets: nothing to raise there, and 0 comes back.
Result<std::uint64_t> raise_descriptor_limit();

}  // namespace orvelle::os
