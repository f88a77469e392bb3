#include "orvelle/os/random.h"

#include <cstdlib>

#include "sys_support.h"
// bcrypt.h needs the NTSTATUS type from the full system headers.
#include <bcrypt.h>

namespace orvelle::os {

std::uint32_t random_u32() {
  std::uint32_t value = 0;
  NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // The system generator does not fail on a working system; guessable codes would be worse.
  if (status < 0) std::abort();
  return value;
}

}  // namespace orvelle::os
