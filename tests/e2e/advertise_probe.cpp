// Drives the advertisement from standard input, one command per line, for the live tests:
//   name TEXT   set pc_name to TEXT and advertise when the effective name changed
//   quit        shut the responder down (waiting for the goodbyes) and end
// Each command answers one line on standard output.
#include <iostream>
#include <string>

#include "orvelle/dnssd/advertise.h"
#include "orvelle/log.h"
#include "orvelle/os/env.h"

int main() {
  orvelle::log::init(orvelle::os::get_env("ORVELLE_LOG"), orvelle::os::get_env("ORVELLE_LOG_STYLE"));
  auto shared = std::make_shared<orvelle::program::SharedState>();
  orvelle::program::Settings settings;
  orvelle::dnssd::Advertisement advertisement;
  bool first = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.starts_with("name ")) {
      settings.pc_name = line.substr(5);
      shared->notice.set(std::nullopt);
      if (first) {
        orvelle::dnssd::advertise(advertisement, settings, *shared);
        first = false;
      } else {
        orvelle::dnssd::advertise_if_renamed(advertisement, settings, *shared);
      }
      bool failed = shared->notice.lock()->has_value();
      std::cout << (failed ? "failed " : "advertised ") << advertisement.advertised_name << std::endl;
    } else if (line == "quit") {
      orvelle::dnssd::stop_advertising(advertisement);
      std::cout << "stopped" << std::endl;
      return 0;
    }
  }
  return 0;
}
