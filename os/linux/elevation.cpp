/*
 * On Linux an elevated start always fails with ErrorKind::Unsupported, whatever the arguments.
 */
#include "orvelle/os/elevation.h"

namespace orvelle::os {

Result<> start_elevated(const std::string&, const std::string&) {
  return fail("elevated start is not available on this system", ErrorKind::Unsupported);
}

}  // namespace orvelle::os
