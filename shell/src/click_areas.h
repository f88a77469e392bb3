#pragma once
// Hit testing over the clickable areas of a frame: where areas overlap, the one registered
// last wins (judged against the previous frame's list, so a press and a move in one frame
// already land on the right area). A press belongs to the area it went down on until release.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvelle/shell/input.h"

namespace orvelle::shell {

class ClickAreas {
 public:
  static constexpr double DOUBLE_CLICK_SECONDS = 0.3;

  // Starts a frame with its events (in order) and clock; the pointer follows the events.
  void begin_frame(const std::vector<InputEvent>& events, double time);
  Response interact(std::string_view id, Rect rect);
  // Claims `rect` like interact() without a response (the toolkit's own widgets).
  void occupy(std::string_view id, Rect rect);
  std::optional<Vec2> pointer() const { return pointer_; }
  bool button_down(PointerButton b) const { return down_[static_cast<std::size_t>(b)]; }
  bool pressed_in_frame(PointerButton b) const { return pressed_in_frame_[static_cast<std::size_t>(b)]; }

 private:
  struct Area {
    std::uint64_t id;
    Rect rect;
  };
  std::optional<std::uint64_t> top_area_at(Vec2 p) const;
  bool claims(std::uint64_t id, Rect rect, Vec2 p) const;

  const std::vector<InputEvent>* events_ = nullptr;
  double time_ = 0;
  std::optional<Vec2> pointer_;
  std::array<bool, 3> down_{};
  std::array<bool, 3> pressed_in_frame_{};
  std::vector<Area> areas_;
  std::vector<Area> previous_areas_;
  std::array<std::uint64_t, 3> owner_{};           // area each held button went down on
  std::array<std::uint64_t, 3> owner_at_start_{};
  std::uint64_t last_click_id_ = 0;
  double last_click_time_ = -1;
};

}  // namespace orvelle::shell
