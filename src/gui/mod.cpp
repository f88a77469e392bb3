// The application creator and the application object's per-frame work.
#include "gui/mod.h"

#include <chrono>
#include <fmt/format.h>

#include "connection_code.h"
#include "orvelle/os/files.h"
#include "orvelle/utf8.h"
#include "server.h"

namespace orvelle::gui {

namespace {

// The toast's durations, seconds.
constexpr double SCREENSHOT_TOAST_SECONDS = 3.0;
constexpr double RECORDING_TOAST_SECONDS = 5.0;
constexpr double FAILURE_TOAST_SECONDS = 6.0;

// The template's first "{}" filled with `value` (translated templates are data, not format strings).
std::string fill(std::string_view template_text, std::string_view value) {
  // Only the first "{}" is replaced and the value goes in literally, so braces in a path or an
  // error text are not read as format fields. A template without "{}" comes back unchanged.
  std::string out(template_text);
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::uint64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock before the epoch counts as 0.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void apply_theme(App& app, shell::Frame& frame, bool force) {
  // System appearance resolves to dark here, since true is passed as system_dark. Without force,
  // an equal palette changes nothing, so the creator forces the first application to the styles.
  auto palette = hooks::palette_for(app.settings.appearance, true);
  if (!force && palette == app.palette) return;
  app.palette = palette;
  hooks::apply_palette_to_styles(frame, palette);
}

void take_save_status(App& app, double now) {
  // std::exchange empties the slot inside the with call, so each status makes exactly one toast,
  // replacing any toast still showing; its end time is now plus the kind's duration.
  auto status = app.shared->save_status.with([](std::optional<SaveStatus>& slot) { return std::exchange(slot, std::nullopt); });
  if (!status) return;
  Toast toast;
  switch (status->kind) {
    case SaveStatus::Kind::ScreenshotSaved:
      toast = {fill(hooks::translate("Screenshot saved to {}"), hooks::short_folder_name(status->path)), status->path,
               now + SCREENSHOT_TOAST_SECONDS};
      break;
    case SaveStatus::Kind::RecordingSaved:
      toast = {fill(hooks::translate("Recording saved to {}"), hooks::short_folder_name(status->path)), status->path,
               now + RECORDING_TOAST_SECONDS};
      break;
    case SaveStatus::Kind::Failed:
      toast = {fill(hooks::translate("Couldn't save: {}"), status->error), std::nullopt, now + FAILURE_TOAST_SECONDS};
      break;
  }
  app.toast = std::move(toast);
}

void poll_folder_pick(App& app, shell::Frame& frame) {
  if (!app.folder_pick) return;
  // The pick is polled with a repaint callback, and nullopt means it is still open. Any answer
  // ends the pick; an empty list leaves the settings as they were.
  auto paths = (*app.folder_pick)([&frame] { frame.request_repaint(); });
  if (!paths) return;
  app.folder_pick.reset();
  if (paths->empty()) return;
  app.settings.save_dir = paths->front();
  auto dir = recording_dir(app.settings);
  app.shared->recorder.with([&dir](Recorder& r) { r.dir = dir; });
  save_settings(app.settings);
}

void poll_update(App& app) {
  if (!app.update_rx) return;
  auto answer = (*app.update_rx)();
  // Empty means no answer yet. Any other kind ends the polling, and only Answer passes its
  // version, so every other kind reaches handle_update_answer as nullopt.
  if (answer.kind == UpdatePoll::Kind::Empty) return;
  app.update_rx.reset();
  hooks::handle_update_answer(app, answer.kind == UpdatePoll::Kind::Answer ? answer.version : std::nullopt);
}

void set_fullscreen(App& app, shell::Frame& frame, bool on) {
  app.fullscreen = on;
  frame.set_fullscreen(on);
}

}  // namespace

std::vector<std::string> qa_commands_from(std::string_view value, const std::function<void(std::string_view)>& echo) {
  if (!value.starts_with('@')) return qa::split_qa_script(value);
  std::string_view name = value.substr(1);
  // "@name" reads a script file whose name bytes are taken as UTF-8. If the file can't be read,
  // the error is echoed and the run gets only "quit".
  auto text = os::read_file(std::filesystem::path(std::u8string(name.begin(), name.end())));
  if (!text) {
    echo(fmt::format("qa: cannot read {}: {}", name, text.error().message()));
    return {"quit"};
  }
  return qa::split_qa_script(*text);
}

Result<std::unique_ptr<shell::App>> create_app(shell::CreationContext& context, CreatorInput input) {
  shell::Frame& frame = *context.frame;
  auto app = std::make_unique<App>();
  Settings& settings = input.settings;
  SharedState& state = *input.state;

  state.ui_context.set(context.repaint);
  hooks::register_link_opener(frame);
  state.main_hwnd.store(context.native_window);

  Language language = settings.language ? *settings.language : hooks::language_from_locale();
  hooks::set_current_language(language);
  app->language = language;
  hooks::install_fonts(frame, language, false);

  app->settings.appearance = settings.appearance;
  apply_theme(*app, frame, true);

  bool packaged = hooks::is_packaged();
  if (!packaged) {
    auto running = hooks::parse_version(hooks::APP_VERSION);
    auto seen = settings.update.seen ? hooks::parse_version(*settings.update.seen) : std::nullopt;
    // whats_new is set only when both versions parse and the running one is greater, compared part
    // by part: a seen 0.1.9 gives {0,1,9} < {0,2,0}. A first run with no seen version shows
    // nothing, and seen becomes the running version either way.
    if (running && seen && *running > *seen) app->whats_new = std::string(hooks::APP_VERSION);
    settings.update.seen = std::string(hooks::APP_VERSION);
  }
  save_settings(settings);
  // While the firewall explanation is due, listening does not start here; see the end of this
  // function.
  app->show_firewall_explain = !packaged && !settings.firewall_explained;
  auto dir = recording_dir(settings);
  state.recorder.with([&dir](Recorder& r) { r.dir = dir; });

  // The tray joins here once it exists on this system; without it nothing could bring a
  // hidden window back, so a window started hidden is shown.
  if (!app->tray && !frame.visible()) frame.show();

  // A name that is empty or only spaces falls back to default_pc_name().
  if (settings.pc_name && !trim_unicode_space(*settings.pc_name).empty()) {
    app->pc_name = *settings.pc_name;
  } else {
    app->pc_name = default_pc_name();
  }

  if (input.qa_text) {
    qa::QaState qa;
    // qa.echo is handed over before qa is moved into the App.
    qa.commands = qa_commands_from(*input.qa_text, qa.echo);
    app->qa = std::move(qa);
    frame.set_fixed_clock(true);
  }

  app->shared = std::move(input.state);
  app->settings = std::move(settings);
  if (!packaged) {
    std::uint64_t now = unix_now();
    std::uint64_t checked = app->settings.update.checked;
    // A clock set back before the last check counts as no time passed, so no check starts until
    // 86400 seconds after it.
    if ((now > checked ? now - checked : 0) >= hooks::UPDATE_CHECK_INTERVAL) hooks::start_update_check(*app);
  }
  if (!app->show_firewall_explain) start_listening(*app);
  return app;
}

void start_listening(App& app) {
  auto started = orvelle::start_listening(app.listening_started, app.shared);
  // The first_call flag keeps advertising and the network watcher to one start each.
  if (!started.first_call) return;
  hooks::start_advertising(app);
  hooks::start_network_watcher(app.shared);
}

void toggle_recording(App& app) {
  bool now_on = app.shared->recorder.with([&app](Recorder& r) {
    r.record_requested = !r.record_requested;
    r.dir = recording_dir(app.settings);
    return r.record_requested;
  });
  // Stopping happens after the recorder's with call has returned, and only when the toggle turned
  // recording off.
  if (!now_on) stop_recording(*app.shared);
}

void set_language(App& app, shell::Frame& frame, Language language) {
  app.settings.language = language;
  save_settings(app.settings);
  hooks::set_current_language(language);
  app.language = language;
  hooks::install_fonts(frame, language, app.all_fonts_loaded);
}

void App::quit(shell::Frame& frame) {
  // quitting is set first, so frame_update does not turn this close into hiding in the tray.
  quitting = true;
  frame.close();
}

void App::set_language_code(shell::Frame& frame, std::string_view code) {
  set_language(*this, frame, hooks::language_from_code(code));
}

void App::set_pc_name(std::string name) {
  // The name is copied into settings here but not saved.
  settings.pc_name = name;
  pc_name = std::move(name);
}

void App::inject_qa_input(shell::Frame&, shell::RawInput& raw) {
  if (qa) qa::inject(*qa, raw);
}

std::array<float, 4> App::clear_color() const {
  auto c = shell::Color::from_unmultiplied(12, 12, 12, 180);
  return {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f};
}

void App::frame_update(shell::Frame& frame) {
  ++frame_count;
  double now = frame.time();
  apply_theme(*this, frame, false);
  poll_update(*this);
  take_save_status(*this, now);
  poll_folder_pick(*this, frame);
  bool connected = phone_connected(*shared);

  // exchange(false) consumes each tray request, so it acts only once.
  if (tray_requests->disconnect.exchange(false)) disconnect_phone(*shared);
  if (tray_requests->quit.exchange(false)) quit(frame);

  // With keep_in_tray and a tray, closing hides the window instead; the phone is disconnected and
  // fullscreen is left first.
  if (frame.close_requested() && !quitting && settings.keep_in_tray && tray) {
    frame.cancel_close();
    disconnect_phone(*shared);
    if (fullscreen) set_fullscreen(*this, frame, false);
    frame.hide();
  }

  // A picture counts if a texture exists or a frame waits in the shared slot.
  bool has_picture = phone_texture.has_value() || shared->frame.with([](auto& f) { return f.has_value(); });
  bool showing = connected && has_picture && !show_settings && !show_firewall_explain;
  bool f11 = frame.key_pressed(shell::Key::F11);
  bool escape = frame.key_pressed(shell::Key::Escape);
  // F11 toggles fullscreen only while a picture is showing. Escape only leaves fullscreen, and
  // losing the phone leaves it too.
  if (f11 && showing) {
    set_fullscreen(*this, frame, !fullscreen);
  } else if (escape && fullscreen) {
    set_fullscreen(*this, frame, false);
  }
  if (!connected && fullscreen) set_fullscreen(*this, frame, false);

  frame.painter().rect_filled(frame.screen_rect(), 0, showing ? shell::BLACK : palette.bg);
  main_view(*this, frame, showing, connected, now);

  if (qa) qa::step(*qa, *this, frame);
}

void App::on_exit() {
  stop_recording(*shared);
  // std::exchange leaves mdns_responder empty, so a later on_exit does not call the responder
  // again.
  if (auto responder = std::exchange(mdns_responder, std::nullopt)) (*responder)();
}

}  // namespace orvelle::gui
