#pragma once
// Handing a web address to the user's browser.
#include <string>

#include "orvelle/os/process.h"

namespace orvelle::os {

// Starts the system's handler for the address (Linux: xdg-open, which honours BROWSER). The
// caller waits for the returned child; what the handler does with the address is its own.
Result<Child> start_url_handler(const std::string& url);

}  // namespace orvelle::os
