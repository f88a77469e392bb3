#include "orvelle/os/firewall.h"

namespace orvelle::os {

// Windows Firewall keeps rules per program file.
bool has_program_firewall() { return true; }

}  // namespace orvelle::os
