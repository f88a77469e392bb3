#pragma once
// The desktop's light or dark preference, followed for the rest of the run.
#include <functional>
#include <memory>
#include <optional>

namespace orvelle::os {

class AppearanceWatch {
 public:
  // true: the desktop prefers light; false: dark; none: no preference, or nobody to ask.
  using Listener = std::function<void(std::optional<bool> prefers_light)>;

  // Follows the preference on a thread of its own, which calls `listener` with the first
  // answer and again whenever the desktop may have changed it (a value can repeat).
  // Linux: the desktop portal's Settings over one session bus connection kept for the run:
  // read once, then its SettingChanged signal; a portal that starts or restarts later is read
  // again. No session bus or no portal: none, once. Windows: the Personalize registry value,
  // read every 2 s.
  static std::unique_ptr<AppearanceWatch> start(Listener listener);

  // Stops the thread: the listener is not called once this returns.
  virtual ~AppearanceWatch() = default;
};

}  // namespace orvelle::os
