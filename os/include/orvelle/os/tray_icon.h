#pragma once
// The notification-area icon with its context menu.
//
// Linux: a StatusNotifierItem with a com.canonical.dbusmenu menu on the session bus. Its bus
// loop runs on a thread of its own; the handlers are called on that thread and must only
// hand work to the main thread (atomics plus a repaint request).
//
// Windows: Shell_NotifyIconW with a popup menu. The icon's hidden window belongs to the
// thread that calls create (the main thread), so the handlers are called on that thread from
// its message loop, and every member must be called on it too. The menu opens on a left and
// on a right click; a left click also calls `activate`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::os {

struct TrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

struct TrayMenuItem {
  std::string text;
  bool enabled = true;
  bool separator = false;
};

struct TrayHandlers {
  std::function<void(std::size_t item)> menu_item;  // index into the menu given at creation
  std::function<void()> activate;                    // a primary (left) click on the icon
  // The icon can never be shown again (Linux: the session bus closed). Called once.
  std::function<void()> lost;
};

class TrayIcon {
 public:
  // Linux: fails without a session bus. A watcher there gets the icon at once; without one
  // the icon waits, and a watcher that appears or restarts later is registered with.
  // Windows: fails when the shell does not take the icon.
  static Result<std::unique_ptr<TrayIcon>> create(std::string tooltip, TrayImage image,
                                                  std::vector<TrayMenuItem> menu, TrayHandlers handlers);
  // Removes the icon.
  virtual ~TrayIcon() = default;
  // Main thread. nullopt leaves the icon without an image.
  virtual void set_image(std::optional<TrayImage> image) = 0;
  virtual void set_item(std::size_t item, std::string text, bool enabled) = 0;
  // Whether a notification area shows the icon now (Linux: the running watcher took it). Any
  // thread.
  virtual bool shown() const { return true; }
};

}  // namespace orvelle::os
