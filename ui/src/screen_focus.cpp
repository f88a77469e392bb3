/*
 * Returns one process-wide KeyboardFocus, restarting it with begin_frame the first time each frame
 * number is seen.
 */
#include "orvelle/ui/screen_focus.h"


namespace orvelle::gui {

KeyboardFocus& screen_focus(shell::Frame& frame) {
  static KeyboardFocus focus;
  static std::uint64_t started = ~std::uint64_t{0};
  if (frame.frame_number() != started) {
    started = frame.frame_number();
    focus.begin_frame(frame);
  }
  return focus;
}

}  // namespace orvelle::gui
