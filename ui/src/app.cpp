// The application creator and the application object's per-frame work.
#include "orvelle/ui/app.h"

#include "orvelle/os/clock.h"

#include <chrono>
#include <fmt/format.h>

#include "orvelle/log.h"
#include "orvelle/ui/font_setup.h"
#include "orvelle/ui/language.h"
#include "orvelle/ui/system_theme.h"
#include "orvelle/ui/widgets.h"
#include "orvelle/program/i18n.h"
#include "orvelle/program/links.h"
#include "orvelle/program/firewall.h"
#include "orvelle/program/network_watch.h"
#include "orvelle/program/packaged.h"
#include "orvelle/program/pc_name.h"
#include "orvelle/link/session_media.h"
#include "orvelle/os/files.h"
#include "orvelle/utf8.h"
#include "orvelle/program/recording.h"
#include "orvelle/link/server.h"

namespace orvelle::ui {

namespace {
// The update bookkeeping counts whole seconds since 1970 and none before.
std::uint64_t update_clock_now() {
  // A clock reading before 1970 is negative and is clamped to 0 first, so the unsigned cast never
  // wraps; -5 becomes 0.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(os::unix_seconds_now(), 0));
}
}  // namespace

namespace {

// The toast's durations, seconds.
constexpr double SCREENSHOT_TOAST_SECONDS = 3.0;
constexpr double RECORDING_TOAST_SECONDS = 5.0;
// Used for a failed save, a recording cut short by a full disk and a folder name that can't be
// stored; a toast made at frame time 10 with it lasts until 16.
constexpr double FAILURE_TOAST_SECONDS = 6.0;

void apply_theme(App& app, shell::Frame& frame, bool force) {
  auto palette = palette_for(app.settings.appearance);
  if (!force && palette == app.palette) return;
  app.palette = palette;
  apply_palette_to_styles(palette, frame);
}

void take_save_status(App& app, double now) {
  // The status is taken out of the shared slot under its lock and the slot left empty, so each
  // save status makes exactly one toast; a new toast replaces any current one.
  auto status = app.shared->save_status.with(
      [](std::optional<program::SaveStatus>& slot) { return std::exchange(slot, std::nullopt); });
  if (!status) return;
  Toast toast;
  switch (status->kind) {
    case program::SaveStatus::Kind::ScreenshotSaved:
      toast = {program::translate_with("Screenshot saved to {}", short_folder_name(status->path)), status->path,
               now + SCREENSHOT_TOAST_SECONDS};
      break;
    case program::SaveStatus::Kind::RecordingSaved:
      // A recording status with an error text is the disk-full case: it still carries the path,
      // but lasts the failure duration.
      if (status->error.empty()) {
        toast = {program::translate_with("Recording saved to {}", short_folder_name(status->path)), status->path,
                 now + RECORDING_TOAST_SECONDS};
      } else {
        // Ended early by a full disk, but playable.
        toast = {program::translate_with("The disk is full. The recording was saved up to that moment in {}",
                                short_folder_name(status->path)),
                 status->path, now + FAILURE_TOAST_SECONDS};
      }
      break;
    case program::SaveStatus::Kind::Failed:
      // A failure carries no path, only the error text.
      toast = {program::translate_with("Couldn't save: {}", status->error), std::nullopt, now + FAILURE_TOAST_SECONDS};
      break;
  }
  app.toast = std::move(toast);
}

void poll_folder_pick(App& app, double frame_time) {
  if (!app.folder_pick) return;
  // The dialog's own thread wakes the window, so the waker holds the thread-safe handle.
  auto paths = app.folder_pick->poll(app.shared->ui_context.get());
  if (!paths) return;
  app.folder_pick.reset();
  if (paths->empty()) return;
  // A name that the settings file cannot hold would make every later save fail.
  if (!program::path_is_unicode(paths->front())) {
    app.toast = {std::string(program::translate("This folder's name can't be stored. Choose another folder.")),
                 std::nullopt, frame_time + FAILURE_TOAST_SECONDS};
    return;
  }
  // The recorder's folder is updated at once under its lock, so a recording started afterwards
  // uses the new folder.
  app.settings.save_dir = paths->front();
  auto dir = program::recording_dir(app.settings);
  app.shared->recorder.with([&dir](program::Recorder& r) { r.dir = dir; });
  program::save_settings(app.settings);
}

void poll_update(App& app) {
  // The settings are saved only when take_update_answer reports a change to the update
  // bookkeeping.
  if (program::take_update_answer(app.update, app.settings.update, update_clock_now())) {
    program::save_settings(app.settings, program::SaveReason::Bookkeeping);
  }
}

// Answers the tray's "Open Orvelle", a click on its icon and "Quit Orvelle" (which must see
// the window to close it).
void show_from_tray(App& app, shell::Frame& frame) {
  // exchange reads and clears the request in one step, so one menu action shows and focuses the
  // window once.
  if (!app.tray_requests->open.exchange(false)) return;
  frame.show();
  frame.focus();
}

// Every fullscreen change goes through here, keeping App.fullscreen and the window's state in
// step.
void set_fullscreen(App& app, shell::Frame& frame, bool on) {
  app.fullscreen = on;
  frame.set_fullscreen(on);
}

}  // namespace

std::vector<std::string> qa_commands_from(std::string_view value, const std::function<void(std::string_view)>& echo) {
  // A value starting with '@' names a script file (the rest of the value, read as UTF-8);
  // "@run.txt" reads run.txt. Any other value is the script itself.
  if (!value.starts_with('@')) return qa::split_qa_script(value);
  std::string_view name = value.substr(1);
  auto text = os::read_file(path_from_utf8(name));
  if (!text) {
    echo(fmt::format("qa: cannot read {}: {}", name, text.error().message()));
    // An unreadable file is echoed and replaced by a single "quit" command, so the QA run ends at
    // once.
    return {"quit"};
  }
  return qa::split_qa_script(*text);
}

std::vector<std::string> App::drawn_boxes() const {
  std::vector<std::string> lines = screens.boxes.lines();
  // The last line gives the focused widget's id, empty when nothing has focus.
  lines.push_back(fmt::format("focus\t{}", screens.focus.focused_id().value_or("")));
  return lines;
}

Result<std::unique_ptr<shell::App>> create_app(shell::CreationContext& context, CreatorInput input) {
  shell::Frame& frame = *context.frame;
  auto app = std::make_unique<App>();
  app->network = std::move(input.network);
  program::Settings& settings = input.settings;
  program::SharedState& state = *input.state;

  // The repaint handle and native window are published before anything below starts threads that
  // may wake the window.
  state.ui_context.set(context.repaint);
  state.main_hwnd.store(context.native_window);

  // An explicit language setting wins over the locale's; app->language records what was applied.
  program::Language language = settings.language ? *settings.language : program::language_from_locale();
  program::set_current_language(language);
  app->language = language;

  // Only the appearance is copied now, for apply_theme; the whole settings object is moved in
  // further down, after the steps that still read it.
  app->settings.appearance = settings.appearance;
  system_theme().repaint_on_change(context.repaint);
  apply_theme(*app, frame, true);

  bool packaged = program::is_packaged();
  // Packaged builds skip update tracking; the following save writes whatever bookkeeping the
  // tracking changed.
  if (!packaged) {
    program::begin_update_tracking(app->update, settings.update, update_clock_now(),
                               [&app](std::optional<program::UpdateReceiver>& slot) { check_for_updates(*app, slot); });
  }
  program::save_settings(settings, program::SaveReason::Bookkeeping);
  // Where no firewall asks about the program (Linux), there is nothing to explain.
  app->show_firewall_explain = program::firewall_checks_apply() && !settings.firewall_explained;
  auto dir = program::recording_dir(settings);
  state.recorder.with([&dir](program::Recorder& r) { r.dir = dir; });

  // set_up receives input.state before it is moved into app->shared.
  app->tray = TrayUi::set_up(input.state, app->tray_requests);
  // Without an icon on show nothing could bring a hidden window back, so a window started
  // hidden is shown.
  if (!(app->tray && app->tray->shown()) && !frame.visible()) frame.show();

  app->pc_name = program::effective_pc_name(settings);

  if (input.qa_text) {
    qa::QaState qa;
    qa.commands = qa_commands_from(*input.qa_text, qa.echo);
    app->qa = std::move(qa);
    frame.set_fixed_clock(true);
  }

  // These moves must follow every use of settings and input.state above, and precede
  // start_phone_link, which reads app->shared and app->settings.
  app->shared = std::move(input.state);
  app->settings = std::move(settings);
  if (!app->show_firewall_explain) start_phone_link(*app);
  // After listening has started: finding the system faces may read font files. A search that
  // reads them all runs in the background (font_setup.h) and wakes the window when it found faces.
  wake_when_faces_found(context.repaint);
  // With the generation recorded now, frame_update reinstalls fonts only when a later background
  // search finds faces.
  app->found_faces_generation = found_faces_generation();
  install_fonts(frame, language, false);
  return app;
}

void start_phone_link(App& app) {
  // A listen configuration given with the network input replaces the program's default.
  link::ListenConfig config = app.network.listen ? *app.network.listen : link::program_listen_config();
  auto started = link::start_listening(app.listening_started, app.shared, config);
  // Only the first call starts things, so advertising and the network watcher start once per run.
  if (!started.first_call) return;
  // A failed bind is advertised all the same, on the usual port.
  if (started.port != 0) app.advertisement.port = started.port;
  dnssd::advertise(app.advertisement, app.settings, *app.shared, app.network.responder);
  program::start_network_watcher(app.shared);
}

void check_for_updates(App& app, std::optional<program::UpdateReceiver>& slot) {
  // An injected update check replaces the real one.
  if (app.network.update_check) {
    app.network.update_check(slot);
  } else {
    program::start_update_check(slot);
  }
}

void toggle_recording(App& app) {
  // Flips the request and refreshes the folder from the current settings under one lock; turning
  // it off also stops the recording in progress.
  bool now_on = app.shared->recorder.with([&app](program::Recorder& r) {
    r.record_requested = !r.record_requested;
    r.dir = program::recording_dir(app.settings);
    return r.record_requested;
  });
  if (!now_on) program::stop_recording(*app.shared);
}

void switch_language(App& app, shell::Frame& frame, program::Language language) {
  set_language({app.settings, app.language, app.all_fonts_loaded}, language,
                    [&frame](program::Language chosen, bool all_fonts) { install_fonts(frame, chosen, all_fonts); });
}

void App::quit(shell::Frame& frame) {
  quitting = true;
  frame.close();
}

void App::set_language_code(shell::Frame& frame, std::string_view code) {
  // An unknown code falls back to English.
  switch_language(*this, frame, program::language_from_code(code).value_or(program::Language::En));
}

// Sets the setting and the effective name alike; nothing is saved here.
void App::set_pc_name(std::string name) {
  settings.pc_name = name;
  pc_name = std::move(name);
}

void App::inject_qa_input(shell::Frame&, shell::RawInput& raw) {
  if (qa) qa::inject(*qa, raw);
}

std::array<float, 4> App::clear_color() const {
  // A translucent near-black: alpha 180 premultiplies each channel of 12 to 12 * 180 / 255 ≈ 8,
  // then each byte becomes a 0–1 float.
  auto c = shell::Color::from_unmultiplied(12, 12, 12, 180);
  return {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f};
}

// While hidden, only the tray's Disconnect is honoured and the tray kept current; other requests
// wait for frame_update.
void App::while_hidden() {
  if (tray_requests->disconnect.exchange(false)) program::disconnect_phone(*shared);
  if (tray) tray->refresh(*shared, program::phone_connected(*shared));
}

void App::frame_update(shell::Frame& frame) {
  ++frame_count;
  double now = frame.time();
  apply_theme(*this, frame, false);
  poll_update(*this);
  take_save_status(*this, now);
  // The folder pick runs after the save status, so its unstorable-name toast replaces a save toast
  // of the same frame.
  poll_folder_pick(*this, now);
  bool connected = program::phone_connected(*shared);

  // Dropping a lost tray also turns off hiding on close below, which needs a tray.
  if (tray_requests->lost.exchange(false)) tray.reset();
  show_from_tray(*this, frame);
  if (std::uint64_t generation = ui::found_faces_generation(); generation != found_faces_generation) {
    found_faces_generation = generation;
    // Reinstalls with the current all_fonts_loaded, keeping every fallback face once the drop-down
    // has opened.
    install_fonts(frame, language, all_fonts_loaded);
  }
  if (tray_requests->disconnect.exchange(false)) program::disconnect_phone(*shared);
  // The tray's "Quit", or a termination request (a closed terminal, an ended session).
  if (tray_requests->quit.exchange(false) || shared->exit_requested.exchange(false)) quit(frame);
  if (tray) tray->refresh(*shared, connected);

  // With keep_in_tray and an icon shown, closing hides the window instead, after disconnecting the
  // phone and leaving fullscreen; without a shown icon the window closes.
  if (frame.close_requested() && !quitting && settings.keep_in_tray && tray && tray->shown()) {
    frame.cancel_close();
    program::disconnect_phone(*shared);
    if (fullscreen) set_fullscreen(*this, frame, false);
    frame.hide();
  }

  // A picture counts when already uploaded as a texture or still waiting in the shared frame slot.
  bool has_picture = phone_texture.has_value() || shared->frame.with([](auto& f) { return f.has_value(); });
  bool showing = connected && has_picture && !show_settings && !show_firewall_explain;
  bool f11 = frame.key_pressed(shell::Key::F11);
  bool escape = frame.key_pressed(shell::Key::Escape);
  // F11 toggles fullscreen only while a picture is shown; Escape only leaves it, and a lost
  // connection always does.
  if (f11 && showing) {
    set_fullscreen(*this, frame, !fullscreen);
  } else if (escape && fullscreen) {
    set_fullscreen(*this, frame, false);
  }
  if (!connected && fullscreen) set_fullscreen(*this, frame, false);

  frame.fill_background(showing ? shell::BLACK : palette.bg);
  main_view(*this, frame, showing, connected, now);

  // The QA step runs after the view has drawn this frame.
  if (qa) qa::step(*qa, *this, frame);
}

void App::after_present() {
  // Runs only once, after the first frame is presented.
  if (frame_count != 1) return;
  // The start-up's end, for the logs: what the first frame waited for came before this line.
  log::get("orvelle::gui").info("first frame shown");
  // Only now may a search open every installed font file (font_setup.h).
  allow_face_search();
}

void App::on_exit() {
  // Waits for pending saves up to EXIT_SCREENSHOT_WAIT, then stops advertising; exit_done is set
  // last, after both.
  program::finish_saving(*shared, program::EXIT_SCREENSHOT_WAIT);
  dnssd::stop_advertising(advertisement);
  shared->exit_done.store(true);
}

}  // namespace orvelle::ui
