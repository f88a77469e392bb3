/*
 * Finds the user's home, settings, pictures, videos, private runtime and temporary folders from
 * the environment, with fallbacks. home takes HOME, or the user database when HOME is empty or
 * unset. settings_folder and user_folder build on it. user_folder looks in user-dirs.dirs under
 * the settings folder before falling back to a fixed name under home.
 */
#include "orvelle/os/known_folders.h"

#include <cerrno>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "orvelle/os/env.h"
#include "orvelle/os/files.h"

namespace orvelle::os {

namespace {

// The home folder the user database names, as programs started without HOME (services, su
// without -l) find theirs.
std::optional<std::filesystem::path> database_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf can report no fixed size (-1); the buffer then starts at 16384 bytes.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  int code;
  // Doubles on ERANGE up to 1 MiB: 16384 grows six times to 1048576, and a further ERANGE ends the
  // loop with code still ERANGE, so nullopt follows.
  while ((code = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  // A relative home directory is refused as well as a missing one.
  if (code != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> home() {
  auto value = get_env("HOME");
  if (!value || value->empty()) return database_home();
  return std::filesystem::path(*value);
}

// The XDG user folder as xdg-user-dir reads it: XDG_<NAME>_DIR="$HOME/..." in
// $XDG_CONFIG_HOME/user-dirs.dirs; a value equal to $HOME means "not set".
std::optional<std::filesystem::path> user_folder(std::string_view name, std::string_view fallback) {
  auto home_folder = home();
  if (!home_folder) return std::nullopt;
  auto config = settings_folder();
  if (config) {
    if (auto text = read_small_file(*config / "user-dirs.dirs", MAX_USER_DIRS_BYTES)) {
      std::string key = "XDG_" + std::string(name) + "_DIR=";
      std::string_view rest = *text;
      while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline is still read; rest then becomes empty and the loop ends.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.starts_with(key)) continue;
        std::string_view value = line.substr(key.size());
        // Only a double-quoted value counts; the quotes are stripped and nothing inside is
        // unescaped.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        std::filesystem::path folder;
        // "$HOME/Photos" gives home/Photos, "$HOME" gives home itself (treated as unset below),
        // and "$HOMEX" is skipped.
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
        // A value equal to home means unset, so later lines with the same key are still tried
        // before the fallback.
        if (folder != *home_folder) return folder;
      }
    }
  }
  return *home_folder / fallback;
}

}  // namespace

std::optional<std::filesystem::path> settings_folder() {
  // A relative XDG_CONFIG_HOME is ignored in favour of home/.config.
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  if (auto home_folder = home()) return *home_folder / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> pictures_folder() { return user_folder("PICTURES", "Pictures"); }
std::optional<std::filesystem::path> videos_folder() { return user_folder("VIDEOS", "Videos"); }

std::optional<std::filesystem::path> private_fallback_folder() {
  auto runtime = get_env("XDG_RUNTIME_DIR");
  if (!runtime || !runtime->starts_with('/')) return std::nullopt;
  // The rules for this folder say it is the user's own and closed to others; one that is not
  // could be anyone's, so it is not used.
  struct stat info {};
  // stat follows links; the target must be a directory owned by this user with no group or other
  // permission bits (mode & 077 is zero).
  if (::stat(runtime->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return std::nullopt;
  return std::filesystem::path(*runtime);
}

std::filesystem::path temporary_folder() {
  // TMPDIR is taken as given, without an absolute-path check.
  if (auto tmp = get_env("TMPDIR"); tmp && !tmp->empty()) return std::filesystem::path(*tmp);
  return "/tmp";
}

}  // namespace orvelle::os
