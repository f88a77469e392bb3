// Asks itself to stop with a console Ctrl+C and must finish its work first: the work
// writes the file named by ORVELLE_TEST_MARKER. Run by the termination test in sys_test.cpp.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "orvelle/os/env.h"
#include "orvelle/os/files.h"
#include "orvelle/os/signals.h"

int main() {
  auto marker = orvelle::os::get_env("ORVELLE_TEST_MARKER");
  if (!marker) return 2;
  std::filesystem::path path(std::u8string(marker->begin(), marker->end()));
  orvelle::os::on_termination([path] {
    // Slow work that must not be cut short by the exit.
    ::Sleep(300);
    (void)orvelle::os::write_file(path, "finished");  // the test reads it: a failure shows as its absence
  });
  // A console of its own, so that the event reaches this process alone.
  ::FreeConsole();
  if (!::AllocConsole()) return 5;
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 4;
  ::Sleep(10000);
  return 3;  // the event never came
}
