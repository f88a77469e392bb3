#pragma once
// The user's settings and their file settings.json in the configuration folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvelle/program/i18n.h"
#include "orvelle/error.h"

namespace orvelle {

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

// settings.json from config_dir(); any failure gives the default record, silently.
Settings load_settings();
// The strict reading rules, without the file.
Result<Settings> parse_settings(std::string_view text);

// The exact pretty layout of settings.json; fails when save_dir is not valid Unicode.
Result<std::string> serialize_settings(const Settings& settings);
// Writes through settings.json.tmp, flushed, then renamed; failures leave the old file and are dropped.
void save_settings(const Settings& settings);

// Where saved files go: save_dir, else the Pictures (screenshots) or Videos (recordings)
// folder + "Orvelle", else the temporary folder + "Orvelle".
std::filesystem::path screenshot_dir(const Settings& settings);
std::filesystem::path recording_dir(const Settings& settings);

}  // namespace orvelle
