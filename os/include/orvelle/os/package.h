#pragma once
// Whether this program was installed as a packaged app, whose store keeps it up to date.
#include <filesystem>
#include <optional>
#include <string>

namespace orvelle::os {

// The store that installed this program and updates it, or nullopt for a program installed
// by hand. Asks the system each call; callers keep the answer. Windows: "Microsoft Store" for a
// packaged app; Linux: sandbox_store("/").
std::optional<std::string> package_store();

// Linux's look, with the root folder as a parameter for tests: "Flatpak" when `root` holds
// .flatpak-info (every Flatpak sandbox has it), else "Snap" when SNAP is set and not empty (as
// snapd sets it for every snap). Windows knows no such sandbox: nullopt.
std::optional<std::string> sandbox_store(const std::filesystem::path& root);

}  // namespace orvelle::os
