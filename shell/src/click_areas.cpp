/*
 * Tracks which clickable area owns each pointer button and reports hover, press and clicks per
 * area. begin_frame must run first each frame: it folds the events into pointer and button state
 * and moves last frame's areas into previous_areas_. Each interact() call then replays the same
 * events against its own rect, and the last-registered previous area under a point decides who
 * claims it.
 */
#include "click_areas.h"

namespace orvelle::shell {

namespace {

std::uint64_t hash_id(std::string_view id) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : id) h = (h ^ c) * 1099511628211ull;
  // Zero means no area in owner_ and last_click_id_, so a hash is never zero.
  return h == 0 ? 1 : h;
}

}  // namespace

void ClickAreas::begin_frame(const std::vector<InputEvent>& events, double time) {
  events_ = &events;
  time_ = time;
  previous_areas_ = std::move(areas_);
  areas_.clear();
  pressed_in_frame_ = {};
  // Snapshot taken before presses reset owner_, so every interact() call replays ownership from
  // the frame's start.
  owner_at_start_ = owner_;
  for (const auto& e : events) {
    if (auto* m = std::get_if<PointerMovedEvent>(&e)) {
      pointer_ = m->pos;
    } else if (std::holds_alternative<PointerGoneEvent>(e)) {
      pointer_.reset();
    } else if (auto* b = std::get_if<PointerButtonEvent>(&e)) {
      auto i = static_cast<std::size_t>(b->button);
      pointer_ = b->pos;
      down_[i] = b->pressed;
      if (b->pressed) {
        pressed_in_frame_[i] = true;
        owner_[i] = 0;  // claimed by the area under it in interact()
      }
    }
  }
}

std::optional<std::uint64_t> ClickAreas::top_area_at(Vec2 p) const {
  // Searched backwards so the area registered last wins.
  for (auto it = previous_areas_.rbegin(); it != previous_areas_.rend(); ++it)
    if (it->rect.contains(p)) return it->id;
  return std::nullopt;
}

bool ClickAreas::claims(std::uint64_t id, Rect rect, Vec2 p) const {
  if (!rect.contains(p)) return false;
  auto top = top_area_at(p);
  // With no previous-frame area under the point, as for a newly shown area, any rect containing it
  // claims the press.
  return !top || *top == id;
}

void ClickAreas::occupy(std::string_view id, Rect rect) { areas_.push_back({hash_id(id), rect}); }

Response ClickAreas::interact(std::string_view id_text, Rect rect) {
  std::uint64_t id = hash_id(id_text);
  areas_.push_back({id, rect});
  Response r;
  r.rect = rect;
  r.hovered = pointer_ && claims(id, rect, *pointer_);
  std::array<bool, 3> mine{};
  for (std::size_t i = 0; i < 3; ++i) mine[i] = owner_at_start_[i] == id;
  if (!events_) return r;
  for (const auto& e : *events_) {
    auto* b = std::get_if<PointerButtonEvent>(&e);
    if (!b) continue;
    auto i = static_cast<std::size_t>(b->button);
    if (b->pressed) {
      mine[i] = claims(id, rect, b->pos);
      if (mine[i]) owner_[i] = id;
      continue;
    }
    if (mine[i] && rect.contains(b->pos)) {
      if (b->button == PointerButton::Primary) {
        r.clicked = true;
        if (last_click_id_ == id && time_ - last_click_time_ <= DOUBLE_CLICK_SECONDS) {
          r.double_clicked = true;
          // Cleared so a third quick click starts a new pair: clicks at 0.0 s and 0.2 s
          // double-click, one at 0.4 s is single.
          last_click_id_ = 0;
        } else {
          last_click_id_ = id;
          last_click_time_ = time_;
        }
      } else if (b->button == PointerButton::Secondary) {
        r.secondary_clicked = true;
      }
    }
    // Any release ends this area's hold on the button, even outside its rect.
    mine[i] = false;
    if (owner_[i] == id) owner_[i] = 0;
  }
  r.pressed = mine[0] && down_[0];
  return r;
}

}  // namespace orvelle::shell
