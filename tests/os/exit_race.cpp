// A deliberate data race, ended the way the program ends (os::end_process), so that the
// ThreadSanitizer run can show it fails on a race of ours rather than passing over it.
#include <thread>

#include "orvelle/os/exit.h"

namespace {
volatile int unguarded = 0;  // volatile: every access stays in the loop
}

// Many times on each side: ThreadSanitizer passed over a single pair of writes now and then
// on a loaded machine.
constexpr int ROUNDS = 10'000;

void add() {
  for (int i = 0; i < ROUNDS; ++i) {
    int seen = unguarded;
    unguarded = seen + 1;
  }
}

int main() {
  std::thread other(add);
  add();
  other.join();
  orvelle::os::end_process(unguarded > 0 ? 0 : 3);
}
