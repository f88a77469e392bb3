#include "orvelle/ui/system_theme.h"

#include <thread>

#include "orvelle/os/appearance.h"

namespace orvelle::ui {

SystemTheme::SystemTheme(Reader reader, std::chrono::milliseconds interval) : shared_(std::make_shared<Shared>()) {
  std::thread([shared = shared_, reader = std::move(reader), interval] {
    while (true) {
      std::optional<bool> light = reader();
      shared->state.store(light ? (*light ? 1 : 0) : -1, std::memory_order_relaxed);
      std::this_thread::sleep_for(interval);
    }
  }).detach();
}

std::optional<bool> SystemTheme::light() const {
  int state = shared_->state.load(std::memory_order_relaxed);
  if (state < 0) return std::nullopt;
  return state == 1;
}

SystemTheme& system_theme() {
  static auto* theme = new SystemTheme(os::read_system_prefers_light);
  return *theme;
}

}  // namespace orvelle::ui
