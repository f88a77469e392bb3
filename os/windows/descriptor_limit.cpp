/*
 * Always succeeds with zero and changes no limit.
 */
#include "orvelle/os/descriptor_limit.h"

namespace orvelle::os {

Result<std::uint64_t> raise_descriptor_limit() { return 0; }

}  // namespace orvelle::os
