#include "orvelle/os/exit.h"

#include <cstdlib>

namespace orvelle::os {

void end_process(int status) { std::_Exit(status); }

}  // namespace orvelle::os
