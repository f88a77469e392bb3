#pragma once
// Whether the program runs as a packaged app, which its store updates and whose firewall
// rules the package brings.
#include <optional>
#include <string>

namespace orvelle::program {

// The store that installed the program ("Microsoft Store", "Flatpak", "Snap"), if any. Asked of
// the system once (os::package_store), then fixed for the life of the process; safe from any
// thread.
const std::optional<std::string>& installing_store();
bool is_packaged();

}  // namespace orvelle::program
