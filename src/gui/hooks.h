#pragma once
// Calls from the application object into pieces that other modules provide and that are
// not in yet. Each is a safe stand-in until its module replaces it; the App calls only these.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "i18n.h"
#include "orvelle/shell/shell.h"
#include "settings.h"
#include "shared_state.h"

namespace orvelle::gui {

struct App;

namespace hooks {

inline constexpr std::string_view APP_VERSION = "0.2.0";
inline constexpr std::uint64_t UPDATE_CHECK_INTERVAL = 86400;  // seconds

// Colour theme: the colours the window itself needs until the full palette is in.
struct Palette {
  shell::Color bg;
  shell::Color text;
  bool is_dark = true;
  bool operator==(const Palette&) const = default;
};
Palette palette_for(Appearance appearance, bool system_dark);
void apply_palette_to_styles(shell::Frame& frame, const Palette& palette);

// Fonts for a language; `all_fonts` adds every fallback face.
void install_fonts(shell::Frame& frame, Language language, bool all_fonts);

// Translations: English text in, the current language's text out.
std::string translate(std::string_view english);
Language language_from_locale();
Language language_from_code(std::string_view code);
void set_current_language(Language language);

// Platform services.
bool is_packaged();
void register_link_opener(shell::Frame& frame);
void start_network_watcher(const SharedStateHandle& state);

// Update check: a started check answers through `App.update_rx`.
void start_update_check(App& app);
void handle_update_answer(App& app, std::optional<std::string> version);
// The version as (major, minor, patch); missing parts count 0.
std::optional<std::array<std::uint64_t, 3>> parse_version(std::string_view text);

// DNS-SD advertisement under the effective PC name, after the listeners are up.
void start_advertising(App& app);

// The folder of a saved file by its last two components joined with a backslash.
std::string short_folder_name(const std::filesystem::path& file);

// The window body: exactly one screen.
void main_view(App& app, shell::Frame& frame, bool showing, bool phone_connected, double now);

}  // namespace hooks
}  // namespace orvelle::gui
