#include "orvelle/program/packaged.h"

#include "orvelle/os/package.h"

namespace orvelle::program {

const std::optional<std::string>& installing_store() {
  // Never destroyed: detached workers (the network watcher) may still ask while the process ends.
  static const auto* store = new std::optional<std::string>(os::package_store());
  return *store;
}

bool is_packaged() { return installing_store().has_value(); }

}  // namespace orvelle::program
