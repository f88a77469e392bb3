#pragma once
// The desktop's light or dark preference, read off the main thread and cached, so that
// palette_for stays cheap every frame.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvelle::ui {

class SystemTheme {
 public:
  using Reader = std::function<std::optional<bool>()>;
  // Starts a detached thread that asks `reader` now and then every `interval`.
  explicit SystemTheme(Reader reader, std::chrono::milliseconds interval = std::chrono::seconds(2));
  // Whether the desktop prefers light; none until known (the palette is then dark).
  std::optional<bool> light() const;

 private:
  struct Shared {
    std::atomic<int> state{-1};  // -1 unknown, 0 dark, 1 light
  };
  std::shared_ptr<Shared> shared_;
};

// The process's one watcher of the desktop portal.
SystemTheme& system_theme();

}  // namespace orvelle::ui
