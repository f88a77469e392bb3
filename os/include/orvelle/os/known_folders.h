#pragma once
// The user's standard folders. Each returns nullopt when the system cannot name it;
// callers then fall back to temporary_folder().
#include <filesystem>
#include <optional>

namespace orvelle::os {

// Where per-user application settings live (Linux: $XDG_CONFIG_HOME, else ~/.config;
// Windows: the Roaming application-data folder).
std::optional<std::filesystem::path> settings_folder();
std::optional<std::filesystem::path> pictures_folder();
std::optional<std::filesystem::path> videos_folder();
std::filesystem::path temporary_folder();

}  // namespace orvelle::os
