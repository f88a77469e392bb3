#include "orvelle/os/package.h"

namespace orvelle::os {

bool running_as_package() { return false; }

}  // namespace orvelle::os
