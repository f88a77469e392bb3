#pragma once
// Random numbers seeded by the operating system.
#include <cstdint>

namespace orvelle::os {

// A cryptographically strong 32-bit value from the system; safe from any thread.
std::uint32_t random_u32();

}  // namespace orvelle::os
