#include "orvelle/os/exit.h"

#include <unistd.h>

namespace orvelle::os {

void end_process(int status) { ::_exit(status); }

}  // namespace orvelle::os
