#include "entry.h"

#include "orvelle/drawing/appicon.h"
#include "orvelle/link/connection_code.h"
#include "orvelle/ui/app.h"
#include "launch.h"
#include "orvelle/program/recording.h"
#include "orvelle/link/phone_sender.h"
#include "orvelle/program/settings.h"
#include "orvelle/program/shared_state.h"
// After the window's headers: spdlog brings <windows.h> on Windows, whose macros (TRANSPARENT)
// would clash with theirs.
#include "orvelle/log.h"

namespace orvelle::main {

namespace {

constexpr float WINDOW_WIDTH = 900, WINDOW_HEIGHT = 640;
constexpr float MIN_WINDOW_WIDTH = 560, MIN_WINDOW_HEIGHT = 420;

Result<> run_windowed(const WindowedMode& mode) {
  program::Settings settings = program::load_settings();
  auto state = std::make_shared<program::SharedState>();
  state->code.set(link::load_or_new_code(settings.new_code_each_launch));
  program::finish_saving_on_termination(state);

  shell::WindowOptions options;
  options.title = "Orvelle";
  options.inner_width = WINDOW_WIDTH;
  options.inner_height = WINDOW_HEIGHT;
  options.min_inner_width = MIN_WINDOW_WIDTH;
  options.min_inner_height = MIN_WINDOW_HEIGHT;
  options.fit_work_area = true;
  options.icon = drawing::window_icon();
  options.visible = window_starts_visible(mode);

  ui::CreatorInput input{std::move(settings), state, mode.qa_text};
  bool created = false;
  auto creator = [&input, &created](shell::CreationContext& context) -> Result<std::unique_ptr<shell::App>> {
    if (created) std::abort();  // the shell calls the creator once
    created = true;
    return ui::create_app(context, std::move(input));
  };
  auto outcome = shell::run("Orvelle", options, creator);
  // A signal ended the window: the process ends by that signal, not by an exit status of ours.
  log::flush();
  program::wait_for_termination(*state);
  if (!outcome) return std::unexpected(Error(outcome.error().message()));
  return {};
}

}  // namespace

Result<> run_program(const std::vector<std::string>& args) {
  Mode mode = choose_mode(args);
  if (auto* icons = std::get_if<MakeIconsMode>(&mode)) return drawing::make_icons(icons->folder);
  if (auto* send = std::get_if<SendTestMode>(&mode)) return link::send_test(send->args);
  return run_windowed(std::get<WindowedMode>(mode));
}

}  // namespace orvelle::main
