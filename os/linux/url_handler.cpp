/*
 * Hands a URL to xdg-open, started as a child process.
 */
#include "orvelle/os/url_handler.h"

namespace orvelle::os {

Result<Child> start_url_handler(const std::string& url) { return spawn({"xdg-open", {url}, {}}); }

}  // namespace orvelle::os
