#include "orvelle/program/packaged.h"

#include "orvelle/os/package.h"

namespace orvelle::program {

bool is_packaged() {
  static const bool packaged = os::running_as_package();
  return packaged;
}

}  // namespace orvelle::program
