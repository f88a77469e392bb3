#include "orvelle/os/firewall.h"

namespace orvelle::os {

// Linux firewalls filter by port and address, never by program file.
bool has_program_firewall() { return false; }

}  // namespace orvelle::os
