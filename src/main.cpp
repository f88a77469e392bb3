#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry.h"
#include "orvelle/log.h"
#include "orvelle/os/env.h"

int main(int argc, char** argv) {
  orvelle::log::init(orvelle::os::get_env("ORVELLE_LOG"), orvelle::os::get_env("ORVELLE_LOG_STYLE"));
  std::vector<std::string> args(argv + 1, argv + argc);
  auto outcome = orvelle::run_program(args);
  int status = 0;
  if (!outcome) {
    std::string report = orvelle::error_report(outcome.error());
    std::fputs(report.c_str(), stderr);
    status = 1;
  }
  // Detached worker threads may still run: end the process after an explicit flush
  // rather than race them through static destructors.
  orvelle::log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
