#include "orvelle/os/console.h"

namespace orvelle::os {

// A Linux program keeps the standard streams of whoever started it.
void use_parent_console() {}

}  // namespace orvelle::os
