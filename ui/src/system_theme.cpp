/*
 * Follows the system's light or dark appearance: the watch callback stores light, dark or unknown
 * as 1, 0 or -1 in an atomic, and only on a change fetches the registered Repaint under the mutex
 * and asks it to repaint; light() reads the atomic back.
 */
#include "orvelle/ui/system_theme.h"

namespace orvelle::ui {

SystemTheme::SystemTheme(Starter start) : shared_(std::make_shared<Shared>()) {
  if (!start) start = os::AppearanceWatch::start;
  watch_ = start([shared = shared_](std::optional<bool> light) {
    int state = light ? (*light ? 1 : 0) : -1;
    if (shared->state.exchange(state, std::memory_order_relaxed) == state) return;
    std::shared_ptr<Repaint> repaint;
    {
      std::lock_guard lock(shared->mutex);
      repaint = shared->repaint;
    }
    if (repaint) repaint->request();
  });
}

std::optional<bool> SystemTheme::light() const {
  int state = shared_->state.load(std::memory_order_relaxed);
  if (state < 0) return std::nullopt;
  return state == 1;
}

void SystemTheme::repaint_on_change(std::shared_ptr<Repaint> repaint) {
  std::lock_guard lock(shared_->mutex);
  shared_->repaint = std::move(repaint);
}

SystemTheme& system_theme() {
  static auto* theme = new SystemTheme();
  return *theme;
}

}  // namespace orvelle::ui
