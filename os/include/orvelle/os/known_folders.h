#pragma once
// The user's standard folders. Each returns nullopt when the system cannot name it.
#include <filesystem>
#include <optional>

namespace orvelle::os {

// Where per-user application settings live (Linux: $XDG_CONFIG_HOME, else ~/.config, the home
// folder being $HOME or, when that is unset or empty, the one the user database names;
// Windows: the Roaming application-data folder).
std::optional<std::filesystem::path> settings_folder();
std::optional<std::filesystem::path> pictures_folder();
std::optional<std::filesystem::path> videos_folder();
// A folder for the user alone, for what settings_folder() would hold when there is none:
// Linux $XDG_RUNTIME_DIR when it is an absolute path to a folder of the user's own that no one
// else may enter; Windows the user's temporary folder.
std::optional<std::filesystem::path> private_fallback_folder();
std::filesystem::path temporary_folder();

// The longest user-dirs.dirs that is read; anything longer is not the desktop's file.
inline constexpr std::size_t MAX_USER_DIRS_BYTES = 64 * 1024;

}  // namespace orvelle::os
