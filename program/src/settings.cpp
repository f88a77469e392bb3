/*
 * Reads and writes the program's settings as JSON in a per-user folder and derives the folders for
 * screenshots and recordings. `load_settings` parses the file strictly. If a file exists but
 * cannot be used, it raises a process-wide flag that `save_settings` honours: while the flag is
 * up, bookkeeping saves are skipped, and any other save first renames the old file aside so it is
 * not overwritten. It also holds the text cleaning used for PC names, which drops control
 * characters and cuts at whole UTF-8 characters.
 */
#include "orvelle/program/settings.h"

#include <array>
#include <atomic>
#include <fmt/format.h>

#include "orvelle/json.h"
#include "orvelle/os/env.h"
#include "orvelle/os/files.h"
#include "orvelle/os/known_folders.h"
#include "orvelle/utf8.h"

namespace orvelle::program {

namespace {

// True while an existing settings file could not be used. It is set only by `load_settings` and
// cleared by it or by a save that managed to move the file aside.
std::atomic<bool> keep_settings_file{false};

// How many kept files may pile up before a save gives up on finding a free name.
constexpr int MAX_KEPT_FILES = 1000;

// The position of each name is the numeric value of its `Appearance`: both `appearance_from_name`
// and `serialize_settings` cast between them.
constexpr std::array<std::string_view, 3> APPEARANCE_NAMES = {"System", "Dark", "Light"};

// The keys the program reads. Others are skipped whatever they hold, repeated ones too: a newer
// version's or a hand-edited file's extra keys must not reset the user's settings.
constexpr json::KnownKey UPDATE_KEYS[] = {{"seen"}, {"checked"}, {"latest"}};
// `"update"` is a nested object whose own keys are checked against `UPDATE_KEYS`.
constexpr json::KnownKey SETTINGS_KEYS[] = {
    {"language"},           {"appearance"},   {"pc_name"},            {"new_code_each_launch"},  {"save_dir"},
    {"start_with_windows"}, {"keep_in_tray"}, {"firewall_explained"}, {"update", UPDATE_KEYS},
};

std::optional<Appearance> appearance_from_name(std::string_view name) {
  for (std::size_t i = 0; i < APPEARANCE_NAMES.size(); ++i)
    if (APPEARANCE_NAMES[i] == name) return static_cast<Appearance>(i);
  return std::nullopt;
}

// A unit variant: "Name", or the object form {"Name": null}.
Result<std::string> variant_name(const json::Value& value, std::string_view key) {
  if (value.is_string()) return value.get<std::string>();
  // The object form must hold exactly one key whose value is null; `{"Dark": null}` gives
  // `"Dark"`.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  return fail(fmt::format("\"{}\" must name a variant", key));
}

// Reads a unit variant and maps its name with `parse`, which returns an empty optional for an
// unknown name. A value of the wrong form and an unknown name give different errors.
template <class T, class Parse>
Result<T> read_variant(const json::Value& value, std::string_view key, Parse parse) {
  auto name = variant_name(value, key);
  if (!name) return std::unexpected(name.error());
  if (auto parsed = parse(*name)) return *parsed;
  return fail(fmt::format("unknown \"{}\" value", key));
}

// `"seen"` and `"latest"` are read as nullable strings and `"checked"` as an unsigned integer. The
// first failing read ends the parse.
Result<State> parse_state(const json::Value& value) {
  auto reader = json::ObjectReader::of(value);
  if (!reader) return std::unexpected(reader.error().context("\"update\""));
  State state;
  auto seen = reader->string("seen", true);
  if (!seen) return std::unexpected(seen.error());
  auto checked = reader->unsigned_integer("checked", 0);
  if (!checked) return std::unexpected(checked.error());
  auto latest = reader->string("latest", true);
  if (!latest) return std::unexpected(latest.error());
  state.seen = *seen;
  state.checked = *checked;
  state.latest = *latest;
  return state;
}

// With no known folder, an `Orvelle` folder under the temporary folder is used instead.
std::filesystem::path known_or_temporary(std::optional<std::filesystem::path> folder) {
  return folder.value_or(os::temporary_folder()) / "Orvelle";
}

// Moves the file that could not be used out of the way under the first free name. True when
// nothing is left at `path`.
bool set_aside(const std::filesystem::path& path) {
  // Tries `.unreadable-1`, then `-2` and so on. If `-1` and `-2` are taken, the file becomes
  // `settings.json.unreadable-3`. After 1000 taken names it gives up.
  for (int n = 1; n <= MAX_KEPT_FILES; ++n) {
    std::filesystem::path kept = path;
    kept += fmt::format(".unreadable-{}", n);
    auto renamed = os::rename_new(path, kept);
    // `NotFound` means the source is already gone, which is counted as success because nothing is
    // left to overwrite.
    if (renamed || renamed.error().kind() == ErrorKind::NotFound) return true;
    if (renamed.error().kind() != ErrorKind::AlreadyExists) return false;
  }
  return false;
}

}  // namespace

// The environment override is used exactly as given, without an `Orvelle` subfolder. The two OS
// folders are tried in order, and with neither, settings are neither loaded nor saved.
std::optional<std::filesystem::path> config_dir() {
  if (auto dir = os::get_env("ORVELLE_CONFIG_DIR")) return path_from_utf8(*dir);
  if (auto folder = os::settings_folder()) return *folder / "Orvelle";
  if (auto folder = os::private_fallback_folder()) return *folder / "Orvelle";
  return std::nullopt;
}

Result<Settings> parse_settings(std::string_view text) {
  // The strict parse takes the allowed keys, so unknown ones are skipped rather than rejected.
  auto parsed = json::parse_strict(text, SETTINGS_KEYS);
  if (!parsed) return std::unexpected(parsed.error());
  auto reader = json::ObjectReader::of(*parsed);
  if (!reader) return std::unexpected(reader.error());

  Settings settings;
  // A null `"language"` is the same as an absent one and keeps the default.
  if (const auto* v = reader->find("language"); v && !v->is_null()) {
    auto language = read_variant<Language>(*v, "language", language_from_variant_name);
    if (!language) return std::unexpected(language.error());
    settings.language = *language;
  }
  if (const auto* v = reader->find("appearance")) {
    auto appearance = read_variant<Appearance>(*v, "appearance", appearance_from_name);
    if (!appearance) return std::unexpected(appearance.error());
    settings.appearance = *appearance;
  }
  auto pc_name = reader->string("pc_name", true);
  auto save_dir = reader->string("save_dir", true);
  auto new_code = reader->boolean("new_code_each_launch", false);
  auto start = reader->boolean("start_with_windows", false);
  auto tray = reader->boolean("keep_in_tray", true);
  auto explained = reader->boolean("firewall_explained", false);
  // All six reads run first; the first error in this order is the one returned.
  for (const Error* error : {pc_name ? nullptr : &pc_name.error(), save_dir ? nullptr : &save_dir.error(),
                             new_code ? nullptr : &new_code.error(), start ? nullptr : &start.error(),
                             tray ? nullptr : &tray.error(), explained ? nullptr : &explained.error()})
    if (error) return std::unexpected(*error);
  settings.pc_name = *pc_name;
  // The outer optional is the read result and the inner one is empty for null, so a null
  // `"save_dir"` leaves the default folders in use.
  if (*save_dir) settings.save_dir = path_from_utf8(**save_dir);
  settings.new_code_each_launch = *new_code;
  settings.start_with_windows = *start;
  settings.keep_in_tray = *tray;
  settings.firewall_explained = *explained;
  if (const auto* v = reader->find("update")) {
    auto state = parse_state(*v);
    if (!state) return std::unexpected(state.error());
    settings.update = *state;
  }
  return settings;
}

Settings load_settings() {
  // Cleared first, so each load decides the flag again from the file it finds now.
  keep_settings_file.store(false);
  auto folder = config_dir();
  if (!folder) return Settings{};
  auto text = os::read_small_file(*folder / "settings.json", MAX_SETTINGS_FILE_BYTES);
  // A missing file is the ordinary first run: defaults, with nothing to protect.
  if (!text && text.error().kind() == ErrorKind::NotFound) return Settings{};
  std::optional<Settings> settings;
  // Any other read error, bytes that are not UTF-8, or a failed parse all leave `settings` empty,
  // which raises the flag.
  if (text && is_valid_utf8(*text)) {
    if (auto parsed = parse_settings(*text)) settings = std::move(*parsed);
  }
  // A file that could not be used may still hold the user's settings (a disk error, a file
  // made unreadable for a moment, a slip in an edit by hand): writing the defaults over it
  // would lose them for good.
  keep_settings_file.store(!settings);
  return settings.value_or(Settings{});
}

bool settings_file_kept() { return keep_settings_file.load(); }

// Keeps only valid UTF-8 characters that are not controls. Undecodable bytes are dropped one at a
// time, as are C0 controls, DEL, C1 controls and U+FFFD; `"A\x01B"` gives `"AB"`.
std::string field_safe_text(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    auto [c, len] = next_utf8_char(text);
    if (len == 0) {
      text.remove_prefix(1);
      continue;
    }
    bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (!control && c != 0xFFFD) out.append(text.substr(0, len));
    text.remove_prefix(len);
  }
  return out;
}

// Cleans the text, trims Unicode spaces and, if it is still too long, cuts at the last whole
// character that fits. A 3-byte character starting one byte before the limit is dropped whole,
// never split.
std::string clean_pc_name(std::string_view text) {
  std::string safe = field_safe_text(text);
  std::string_view name = trim_unicode_space(safe);
  if (name.size() > MAX_PC_NAME_BYTES) {
    std::size_t end = 0;
    while (end < name.size()) {
      std::size_t length = next_utf8_char(name.substr(end)).length;
      if (end + length > MAX_PC_NAME_BYTES) break;
      end += length;
    }
    // The cut may leave a blank at the end.
    name = trim_unicode_space(name.substr(0, end));
  }
  return std::string(name);
}

// `path_to_utf8` can throw when the path cannot be converted, and that case counts as not Unicode.
bool path_is_unicode(const std::filesystem::path& path) {
  try {
    // Windows holds paths as UTF-16 and refuses to convert an unpaired surrogate.
    return is_valid_utf8(path_to_utf8(path));
  } catch (const std::exception&) {
    return false;
  }
}

// `ordered_json` keeps the keys in the order written here. Unset optional strings become JSON
// null.
Result<std::string> serialize_settings(const Settings& settings) {
  auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json update;
  update["seen"] = optional_text(settings.update.seen);
  update["checked"] = settings.update.checked;
  update["latest"] = optional_text(settings.update.latest);

  nlohmann::ordered_json root;
  root["language"] = settings.language ? nlohmann::ordered_json(std::string(language_variant_name(*settings.language)))
                                       : nlohmann::ordered_json(nullptr);
  root["appearance"] = APPEARANCE_NAMES[static_cast<std::size_t>(settings.appearance)];
  root["pc_name"] = optional_text(settings.pc_name);
  root["new_code_each_launch"] = settings.new_code_each_launch;
  if (settings.save_dir) {
    // A save folder that cannot be written as UTF-8 fails the whole serialisation, and
    // `save_settings` then writes nothing.
    if (!path_is_unicode(*settings.save_dir)) return fail("the save folder is not valid Unicode");
    root["save_dir"] = path_to_utf8(*settings.save_dir);
  } else {
    root["save_dir"] = nullptr;
  }
  root["start_with_windows"] = settings.start_with_windows;
  root["keep_in_tray"] = settings.keep_in_tray;
  root["firewall_explained"] = settings.firewall_explained;
  root["update"] = std::move(update);
  // nlohmann's `dump` throws on strings that are not valid UTF-8, such as an uncleaned name, and
  // that error becomes the returned failure.
  try {
    return root.dump(2);
  } catch (const std::exception& ex) {
    return fail(fmt::format("serialise settings: {}", ex.what()));
  }
}

// Errors are not reported. Serialising comes before the set-aside step, so a failed serialisation
// leaves a kept file where it is.
void save_settings(const Settings& settings, SaveReason reason) {
  auto folder = config_dir();
  if (!folder) return;
  auto text = serialize_settings(settings);
  if (!text) return;
  if (keep_settings_file.load()) {
    // Bookkeeping alone is not worth moving the user's unreadable file; a save the user caused is.
    if (reason == SaveReason::Bookkeeping) return;
    // If the file cannot be moved aside, the save is dropped rather than writing over it.
    if (!set_aside(*folder / "settings.json")) return;
    keep_settings_file.store(false);
  }
  (void)os::create_folders(*folder, os::FolderAccess::Private);
  (void)os::replace_file(*folder / "settings.json", *text);
}

// A chosen save folder is used as it stands; only the default gets the `Orvelle` subfolder.
std::filesystem::path screenshot_dir(const Settings& settings) {
  if (settings.save_dir) return *settings.save_dir;
  return known_or_temporary(os::pictures_folder());
}

std::filesystem::path recording_dir(const Settings& settings) {
  if (settings.save_dir) return *settings.save_dir;
  return known_or_temporary(os::videos_folder());
}

}  // namespace orvelle::program
