#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "entry.h"
#include "launch.h"
#include "orvelle/log.h"
#include "orvelle/os/arguments.h"
#include "orvelle/os/console.h"
#include "orvelle/os/env.h"
#include "orvelle/os/exit.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = orvelle::os::program_arguments(argc, argv);
  // On Windows the program is built as a windowed one, so that starting it from Explorer, the
  // tray's Run entry or a shortcut opens no console window. The icon export and the test
  // sender then print into the console they were started from, if any; the windowed mode
  // stays apart from it, so that closing that console does not end the program.
  if (!std::holds_alternative<orvelle::main::WindowedMode>(orvelle::main::choose_mode(args))) {
    orvelle::os::use_parent_console();
  }
  orvelle::log::init(orvelle::os::get_env("ORVELLE_LOG"), orvelle::os::get_env("ORVELLE_LOG_STYLE"));
  auto outcome = orvelle::main::run_program(args);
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
  orvelle::os::end_process(status);
}
