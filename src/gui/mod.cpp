#include "gui/mod.h"

namespace orvelle::gui {

namespace {

class App final : public shell::App {
 public:
  explicit App(CreatorInput input) : input_(std::move(input)) {}
  void frame_update(shell::Frame&) override {}

 private:
  CreatorInput input_;
};

}  // namespace

Result<std::unique_ptr<shell::App>> create_app(shell::CreationContext& context, CreatorInput input) {
  input.state->ui_context.set(context.repaint);
  input.state->main_hwnd.store(context.native_window);
  // Nothing could bring a hidden window back without a tray icon, so show it.
  if (!context.frame->visible()) context.frame->show();
  return std::make_unique<App>(std::move(input));
}

}  // namespace orvelle::gui
