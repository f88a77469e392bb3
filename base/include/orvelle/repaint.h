#pragma once
// The handle through which any thread asks the window for a new frame. It stays valid
// after the window has closed; requests then do nothing.
#include <chrono>

namespace orvelle {

class Repaint {
 public:
  virtual ~Repaint() = default;
  // A new frame as soon as possible.
  virtual void request() = 0;
  // A new frame no later than `delay` from now.
  virtual void request_after(std::chrono::milliseconds delay) = 0;
  // Shows the window and brings it to the front (a phone connected).
  virtual void show_and_raise() {}
};

}  // namespace orvelle
