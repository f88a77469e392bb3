#include "orvelle/os/arguments.h"

namespace orvelle::os {

// Linux hands the bytes over as they were given; the program treats them as UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return {argv + 1, argv + argc};
}

}  // namespace orvelle::os
