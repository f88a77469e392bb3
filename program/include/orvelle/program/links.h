#pragma once
// Opening web addresses in the user's browser.
#include <string>
#include <vector>

namespace orvelle::program {

// Hands each address, in order, to the system's URL handler; a detached thread waits for each
// handler process. An address that cannot be handed over is logged as the warning
// "open {}: {}" and skipped. Never blocks on the browser.
void open_links(const std::vector<std::string>& urls);
void open_link(const std::string& url);

}  // namespace orvelle::program
