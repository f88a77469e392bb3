// Draws the application icon for the executable's resources at build time, with the same
// code as the program's icon export.
#include <cstdio>

#include "orvelle/drawing/appicon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: orvelle_icon_export FOLDER\n", stderr);
    return 2;
  }
  auto done = orvelle::drawing::make_icons(argv[1]);
  if (!done) {
    std::fprintf(stderr, "Error: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
