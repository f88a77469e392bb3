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

// ORVELLE_CONFIG_DIR unchanged, else the per-user settings folder + "Orvelle", else a folder
// for the user alone + "Orvelle" (os::private_fallback_folder); nullopt when there is none of
// them: then nothing is stored. Never a folder that other users share. Never created here.
std::optional<std::filesystem::path> config_dir();

// The bound on settings.json and code.txt: anything longer is not the program's file.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 1024 * 1024;

// settings.json from config_dir(); any failure gives the default record, silently. Only a
// regular file of at most MAX_SETTINGS_FILE_BYTES is read. A file that exists but cannot be
// read or understood is kept: the first save that the user's own change causes renames it to
// "settings.json.unreadable-<n>" beside it, then writes the new file.
Settings load_settings();
// True while a file that load_settings could not use still waits to be set aside.
bool settings_file_kept();
// The strict reading rules, without the file.
Result<Settings> parse_settings(std::string_view text);

// The bound on a PC name: phones list it as one DNS label.
inline constexpr std::size_t MAX_PC_NAME_BYTES = 63;

// The text as the name field can hold it: valid UTF-8 without NUL or other control
// characters and without U+FFFD.
std::string field_safe_text(std::string_view text);

// A PC name as the program keeps and offers it, typed in the field or taken from the
// environment alike: field_safe_text, without blanks at either end, cut at a character
// boundary to at most MAX_PC_NAME_BYTES. Empty when nothing is left.
std::string clean_pc_name(std::string_view text);

// False for a path that settings.json cannot hold (not valid Unicode).
bool path_is_unicode(const std::filesystem::path& path);

// The exact pretty layout of settings.json; fails when save_dir is not valid Unicode.
Result<std::string> serialize_settings(const Settings& settings);

// Why a save happens: a change the user made, or the program's own bookkeeping (the start-up
// save, an update check's answer), which never sets a kept file aside.
enum class SaveReason { UserChange, Bookkeeping };
// Replaces settings.json whole (os::replace_file; the configuration folder is made for the user
// alone). Failures leave the old file and are dropped.
void save_settings(const Settings& settings, SaveReason reason = SaveReason::UserChange);

// Where saved files go: save_dir, else the Pictures (screenshots) or Videos (recordings)
// folder + "Orvelle", else the temporary folder + "Orvelle".
std::filesystem::path screenshot_dir(const Settings& settings);
std::filesystem::path recording_dir(const Settings& settings);

}  // namespace orvelle::program
