// Prints what the desktop portal says: "light", "dark" or "none".
#include <cstdio>

#include "orvelle/os/appearance.h"

int main() {
  auto light = orvelle::os::read_system_prefers_light();
  std::puts(!light ? "none" : *light ? "light" : "dark");
  return 0;
}
