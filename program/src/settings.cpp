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

std::atomic<bool> keep_settings_file{false};

constexpr std::array<std::string_view, 3> APPEARANCE_NAMES = {"System", "Dark", "Light"};

std::optional<Appearance> appearance_from_name(std::string_view name) {
  for (std::size_t i = 0; i < APPEARANCE_NAMES.size(); ++i)
    if (APPEARANCE_NAMES[i] == name) return static_cast<Appearance>(i);
  return std::nullopt;
}

// A unit variant: "Name", or the object form {"Name": null}.
Result<std::string> variant_name(const json::Value& value, std::string_view key) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  return fail(fmt::format("\"{}\" must name a variant", key));
}

template <class T, class Parse>
Result<T> read_variant(const json::Value& value, std::string_view key, Parse parse) {
  auto name = variant_name(value, key);
  if (!name) return std::unexpected(name.error());
  if (auto parsed = parse(*name)) return *parsed;
  return fail(fmt::format("unknown \"{}\" value", key));
}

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

std::filesystem::path known_or_temporary(std::optional<std::filesystem::path> folder) {
  return folder.value_or(os::temporary_folder()) / "Orvelle";
}

}  // namespace

std::filesystem::path config_dir() {
  if (auto dir = os::get_env("ORVELLE_CONFIG_DIR")) return path_from_utf8(*dir);
  return known_or_temporary(os::settings_folder());
}

Result<Settings> parse_settings(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  auto reader = json::ObjectReader::of(*parsed);
  if (!reader) return std::unexpected(reader.error());

  Settings settings;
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
  for (const Error* error : {pc_name ? nullptr : &pc_name.error(), save_dir ? nullptr : &save_dir.error(),
                             new_code ? nullptr : &new_code.error(), start ? nullptr : &start.error(),
                             tray ? nullptr : &tray.error(), explained ? nullptr : &explained.error()})
    if (error) return std::unexpected(*error);
  settings.pc_name = *pc_name;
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
  auto text = os::read_small_file(config_dir() / "settings.json", MAX_SETTINGS_FILE_BYTES);
  // A file that could not be read may still hold the user's settings (a disk error, a file
  // made unreadable for a moment): writing the defaults over it would lose them for good.
  keep_settings_file.store(!text && text.error().kind() != ErrorKind::NotFound);
  if (!text || !is_valid_utf8(*text)) return Settings{};
  return parse_settings(*text).value_or(Settings{});
}

bool settings_file_kept() { return keep_settings_file.load(); }

bool path_is_unicode(const std::filesystem::path& path) {
  try {
    // Windows holds paths as UTF-16 and refuses to convert an unpaired surrogate.
    return is_valid_utf8(path_to_utf8(path));
  } catch (const std::exception&) {
    return false;
  }
}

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
    if (!path_is_unicode(*settings.save_dir)) return fail("the save folder is not valid Unicode");
    root["save_dir"] = path_to_utf8(*settings.save_dir);
  } else {
    root["save_dir"] = nullptr;
  }
  root["start_with_windows"] = settings.start_with_windows;
  root["keep_in_tray"] = settings.keep_in_tray;
  root["firewall_explained"] = settings.firewall_explained;
  root["update"] = std::move(update);
  try {
    return root.dump(2);
  } catch (const std::exception& ex) {
    return fail(fmt::format("serialise settings: {}", ex.what()));
  }
}

void save_settings(const Settings& settings) {
  if (keep_settings_file.load()) return;
  std::filesystem::path folder = config_dir();
  (void)os::create_folders(folder);  // a folder that cannot be made fails the write below
  auto text = serialize_settings(settings);
  if (!text) return;
  // Settings that cannot be saved still hold for this run; the old file stays whole.
  (void)os::replace_file(folder / "settings.json", folder / "settings.json.tmp", *text);
}

std::filesystem::path screenshot_dir(const Settings& settings) {
  if (settings.save_dir) return *settings.save_dir;
  return known_or_temporary(os::pictures_folder());
}

std::filesystem::path recording_dir(const Settings& settings) {
  if (settings.save_dir) return *settings.save_dir;
  return known_or_temporary(os::videos_folder());
}

}  // namespace orvelle::program
