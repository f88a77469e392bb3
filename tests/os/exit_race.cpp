// A deliberate data race, ended the way the program ends (os::end_process), so that the
// ThreadSanitizer run can show it fails on a race of ours rather than passing over it.
#include <thread>

#include "orvelle/os/exit.h"

namespace {
int unguarded = 0;
}

int main() {
  std::thread other([] { ++unguarded; });
  ++unguarded;
  other.join();
  orvelle::os::end_process(unguarded == 2 ? 0 : 3);
}
