#pragma once
// The window application: the creator the shell calls once the window exists, and the
// application object that owns the window side of the program. Everything here runs on
// the main thread; worker threads reach the App only through the SharedState.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "orvelle/dnssd/advertise.h"
#include "orvelle/ui/main_view.h"
#include "orvelle/ui/palette.h"
#include "orvelle/qa/driver.h"
#include "orvelle/shell/shell.h"
#include "orvelle/program/settings.h"
#include "orvelle/program/file_dialog.h"
#include "orvelle/link/server.h"
#include "orvelle/program/shared_state.h"
#include "orvelle/ui/tray.h"
#include "orvelle/program/update.h"

namespace orvelle::ui {

// What would reach the network from the window: tests replace each; empty means the program's own.
struct NetworkSeams {
  std::optional<link::ListenConfig> listen;  // default: program_listen_config()
  dnssd::ResponderStarter responder;         // default: the real mDNS responder
  program::CheckStarter update_check;        // default: the real update fetch
};

struct CreatorInput {
  program::Settings settings;
  program::SharedStateHandle state;
  std::optional<std::string> qa_text;
  NetworkSeams network = {};
};

// The short message shown after a save.
struct Toast {
  std::string text;
  std::optional<std::filesystem::path> path;  // the saved file; none for a failure
  double until = 0;                           // input-clock time at which it goes away
};

struct App final : shell::App, qa::QaHost {
  // Owning fields, released in this order.
  program::SharedStateHandle shared;
  program::Settings settings;
  struct MarkTexture {
    shell::Texture texture;
    bool dark = false;
    std::uint32_t pixels = 0;  // its edge
  };
  std::optional<MarkTexture> mark_texture;
  std::optional<shell::Texture> qr_texture;
  program::UpdateTracker update;  // status, the running check's receiver, the "What's new" version
  dnssd::Advertisement advertisement;
  std::optional<shell::Texture> phone_texture;
  std::optional<Toast> toast;
  std::string pc_name;
  std::unique_ptr<program::FolderPick> folder_pick;
  std::optional<std::string> autostart_error;
  std::optional<qa::QaState> qa;
  std::optional<TrayUi> tray;
  std::shared_ptr<TrayRequests> tray_requests = std::make_shared<TrayRequests>();
  // Plain values.
  std::uint64_t phone_texture_seq = 0;
  std::uint32_t phone_texture_width = 0;
  std::uint32_t phone_texture_height = 0;
  Palette palette;
  std::uint32_t frame_count = 0;
  std::uint64_t found_faces_generation = 0;  // the system face search's, when the fonts were installed
  program::Language language = program::Language::En;
  bool show_settings = false;
  bool show_firewall_explain = false;
  bool listening_started = false;
  bool all_fonts_loaded = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool firewall_fix_started = false;
  bool qa_show_toolbar = false;
  bool quitting = false;
  ScreenMemory screens;
  NetworkSeams network;

  // The shell's slots.
  void inject_qa_input(shell::Frame& frame, shell::RawInput& raw) override;
  void before_frame(shell::Frame&) override {}
  void frame_update(shell::Frame& frame) override;
  void on_exit() override;
  void after_present() override;
  // The tray's requests and its icon while the window is hidden or iconified.
  void while_hidden() override;
  std::array<float, 4> clear_color() const override;

  // The QA driver's view of the App.
  program::SharedState& shared_state() override { return *shared; }
  std::uint32_t frames_drawn() const override { return frame_count; }
  void quit(shell::Frame& frame) override;
  void show_toolbar() override { qa_show_toolbar = true; }
  void set_language_code(shell::Frame& frame, std::string_view code) override;
  void set_pc_name(std::string name) override;
  void set_appearance(program::Appearance appearance) override { settings.appearance = appearance; }
  void set_show_settings(bool on) override { show_settings = on; }
  void set_show_firewall_explain(bool on) override { show_firewall_explain = on; }
  std::vector<std::string> drawn_boxes() const override;
};

Result<std::unique_ptr<shell::App>> create_app(shell::CreationContext& context, CreatorInput input);

// The toolbar's record button: flips the request; turning it off finishes the file.
void toggle_recording(App& app);

// Starts listening once per run; then the advertisement and the network watcher.
void start_phone_link(App& app);

// Starts an update check through the App's network seam.
void check_for_updates(App& app, std::optional<program::UpdateReceiver>& slot);

// Applies a language: the global current language, the fonts, and the saved setting.
void switch_language(App& app, shell::Frame& frame, program::Language language);

// Reads the QA value: a script, or "@file" naming one ("quit" when unreadable).
std::vector<std::string> qa_commands_from(std::string_view value, const std::function<void(std::string_view)>& echo);

}  // namespace orvelle::ui
