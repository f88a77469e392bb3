#pragma once
// The user's settings and their file settings.json in the configuration folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvelle/program/i18n.h"
#include "orvelle/error.h"

namespace orvelle::program {

enum class Appearance { System, Dark, Light };

// Update-check bookkeeping, stored under the settings key "update".
struct State {
  std::optional<std::string> seen;
  std::uint64_t checked = 0;  // Unix seconds of the last successful check
  std::optional<std::string> latest;
  bool operator==(const State&) const = default;
};

struct Settings {
  std::optional<Language> language;
  Appearance appearance = Appearance::System;
  std::optional<std::string> pc_name;
  bool new_code_each_launch = false;
  std::optional<std::filesystem::path> save_dir;
  bool start_with_windows = false;
  bool keep_in_tray = true;
  bool firewall_explained = false;
  State update;
  bool operator==(const Settings&) const = default;
};

// ORVELLE_CONFIG_DIR unchanged, else the per-user settings folder + "Orvelle", else the
// temporary folder + "Orvelle". Never created here.
std::filesystem::path config_dir();

// The bound on settings.json and code.txt: anything longer is not the program's file.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 1024 * 1024;

// settings.json from config_dir(); any failure gives the default record, silently. Only a
// regular file of at most MAX_SETTINGS_FILE_BYTES is read. When the file exists but cannot be
// read, the file is kept: save_settings writes nothing for the rest of the run.
Settings load_settings();
// True when the last load_settings could not read an existing file.
bool settings_file_kept();
// The strict reading rules, without the file.
Result<Settings> parse_settings(std::string_view text);

// False for a path that settings.json cannot hold (not valid Unicode).
bool path_is_unicode(const std::filesystem::path& path);

// The exact pretty layout of settings.json; fails when save_dir is not valid Unicode.
Result<std::string> serialize_settings(const Settings& settings);
// Writes through settings.json.tmp, flushed, then renamed (mode 0600 on Linux); failures
// leave the old file and are dropped.
void save_settings(const Settings& settings);

// Where saved files go: save_dir, else the Pictures (screenshots) or Videos (recordings)
// folder + "Orvelle", else the temporary folder + "Orvelle".
std::filesystem::path screenshot_dir(const Settings& settings);
std::filesystem::path recording_dir(const Settings& settings);

}  // namespace orvelle::program
