/*
 * Names the sandbox store the program runs in: Flatpak when root holds a .flatpak-info entry, else
 * Snap when SNAP is non-empty, else none.
 */
#include "orvelle/os/package.h"

#include <sys/stat.h>

#include "orvelle/os/env.h"

namespace orvelle::os {

std::optional<std::string> sandbox_store(const std::filesystem::path& root) {
  struct stat info {};
  if (::lstat((root / ".flatpak-info").c_str(), &info) == 0) return "Flatpak";
  if (auto snap = get_env("SNAP"); snap && !snap->empty()) return "Snap";
  return std::nullopt;
}

std::optional<std::string> package_store() { return sandbox_store("/"); }

}  // namespace orvelle::os
