#pragma once
// The desktop's light or dark preference, followed off the main thread and cached, so that
// palette_for stays cheap every frame.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "orvelle/os/appearance.h"
#include "orvelle/repaint.h"

namespace orvelle::ui {

class SystemTheme {
 public:
  using Starter = std::function<std::unique_ptr<os::AppearanceWatch>(os::AppearanceWatch::Listener)>;
  // Starts following the desktop through `start` (the system's watch unless one is given).
  explicit SystemTheme(Starter start = {});
  // Whether the desktop prefers light; none until known (the palette is then dark).
  std::optional<bool> light() const;
  // A change asks `repaint` for a frame, so that an idle window follows at once. Any thread.
  void repaint_on_change(std::shared_ptr<Repaint> repaint);

 private:
  struct Shared {
    std::atomic<int> state{-1};  // -1 unknown, 0 dark, 1 light
    std::mutex mutex;            // guards repaint
    std::shared_ptr<Repaint> repaint;
  };
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<os::AppearanceWatch> watch_;
};

// The process's one watcher of the desktop's preference.
SystemTheme& system_theme();

}  // namespace orvelle::ui
