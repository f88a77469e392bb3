#pragma once
// Whether the program runs as a packaged app, which the store updates and whose firewall
// rules the package brings.

namespace orvelle::program {

// Asked of the system once, then fixed for the life of the process; safe from any thread.
bool is_packaged();

}  // namespace orvelle::program
