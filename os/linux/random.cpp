#include "orvelle/os/random.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace orvelle::os {

std::uint32_t random_u32() {
  std::uint32_t value;
  while (true) {
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == sizeof value) return value;
    // getrandom only fails on signals before the pool is ready; anything else is a broken system.
    if (got < 0 && errno == EINTR) continue;
    std::abort();
  }
}

}  // namespace orvelle::os
