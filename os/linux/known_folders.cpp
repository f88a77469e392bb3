#include "orvelle/os/known_folders.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "orvelle/os/env.h"
#include "orvelle/os/files.h"

namespace orvelle::os {

namespace {

std::optional<std::filesystem::path> home() {
  auto value = get_env("HOME");
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

// The XDG user folder as xdg-user-dir reads it: XDG_<NAME>_DIR="$HOME/..." in
// $XDG_CONFIG_HOME/user-dirs.dirs; a value equal to $HOME means "not set".
std::optional<std::filesystem::path> user_folder(std::string_view name, std::string_view fallback) {
  auto home_folder = home();
  if (!home_folder) return std::nullopt;
  auto config = settings_folder();
  if (config) {
    if (auto text = read_file(*config / "user-dirs.dirs")) {
      std::string key = "XDG_" + std::string(name) + "_DIR=";
      std::string_view rest = *text;
      while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.starts_with(key)) continue;
        std::string_view value = line.substr(key.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        std::filesystem::path folder;
        if (value.starts_with("$HOME")) {
          std::string_view tail = value.substr(5);
          if (!tail.empty() && tail.front() != '/') continue;
          if (!tail.empty()) tail.remove_prefix(1);
          folder = tail.empty() ? *home_folder : *home_folder / tail;
        } else if (value.starts_with("/")) {
          folder = value;
        } else {
          continue;
        }
        if (folder != *home_folder) return folder;
      }
    }
  }
  return *home_folder / fallback;
}

}  // namespace

std::optional<std::filesystem::path> settings_folder() {
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  if (auto home_folder = home()) return *home_folder / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> pictures_folder() { return user_folder("PICTURES", "Pictures"); }
std::optional<std::filesystem::path> videos_folder() { return user_folder("VIDEOS", "Videos"); }

std::filesystem::path temporary_folder() {
  if (auto tmp = get_env("TMPDIR"); tmp && !tmp->empty()) return std::filesystem::path(*tmp);
  return "/tmp";
}

}  // namespace orvelle::os
