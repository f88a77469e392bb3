/*
 * Draws the screen shown while a phone's picture arrives, plus a timed toast. Each frame
 * showing_screen uploads the newest published picture into App's texture, shows the waiting screen
 * until a usable texture exists, then draws the picture fitted and turned by the shared rotation
 * and stores the preview shift for the window's pixel size. A pointer moved inside the body in the
 * last two seconds, or the QA flag, fades in a toolbar whose parts toolbar_layout sheds as the
 * window narrows. reveal opens the toast's folder on a detached thread.
 */
#include "orvelle/ui/showing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <fmt/format.h>
#include <thread>

#include "orvelle/ui/kit.h"
#include "orvelle/ui/app.h"
#include "orvelle/ui/waiting.h"
#include "orvelle/program/i18n.h"
#include "orvelle/log.h"
#include "orvelle/os/file_manager.h"
#include "orvelle/os/known_folders.h"
#include "orvelle/utf8.h"

namespace orvelle::ui {

using program::translate;

namespace {

using shell::Rect;
using shell::Vec2;
using namespace std::chrono_literals;

// Pointer movement younger than this, with the pointer inside the body, counts as recent and keeps
// the bar's target on.
constexpr float POINTER_RECENT_SECONDS = 2.0f;
constexpr double BAR_FADE_SECONDS = 0.15;
// While the pointer counts as recent the frame asks to be redrawn this often, so the two-second
// window can lapse and the bar fade out with no new events.
constexpr auto BAR_REPAINT = 250ms;
constexpr auto TOAST_REPAINT = 250ms;
// The bar is 56 tall with its bottom 20 above the body's bottom; cy sits at its middle, 28 down.
constexpr float BAR_HEIGHT = 56;
constexpr float BAR_BOTTOM_GAP = 20;
// The bar's parts without the name, the status, the record slot and Disconnect: the margins,
// the two dividers with their gaps and three 40-point buttons on a 44-point step.
constexpr float BAR_FIXED_WIDTH = 206;
// Each toolbar button is 40 wide followed by a 4-point gap; toolbar_button advances x by this
// after each one.
constexpr float TOOLBAR_STEP = 44;
// A name with less room than this is dropped entirely rather than cut to a few letters.
constexpr float BAR_NAME_MIN = 40;
constexpr float SHADOW_OFFSET = 8;

// One tooltip per frame: each hovered or focused control overwrites it, so the last one wins, and
// it is painted after the bar.
struct ToolbarTip {
  Rect rect;
  std::string text;
  bool set = false;
};

// The picture is taken out under the frame lock (a reference, no pixels copied) and uploaded
// after the lock is released: the connection thread publishes under that lock, and an
// upload inside it held the next picture back by the upload's length.
void upload_picture(App& app, shell::Frame& frame) {
  std::optional<program::PreviewFrame> picture;
  app.shared->frame.with([&](std::optional<program::PreviewFrame>& slot) {
    if (!slot) return;
    // Nothing to do when the texture already holds this sequence number; the texture test makes a
    // missing or emptied texture load the same picture again.
    if (slot->seq == app.phone_texture_seq && app.phone_texture) return;
    picture = *slot;
  });
  if (!picture) return;
  // A picture whose bytes do not match its size would make the upload read past them.
  if (picture->rgba.size() != std::size_t{picture->image_width} * picture->image_height * 4 ||
      picture->image_width == 0 || picture->image_height == 0)
    return;
  // Recorded only after the size check, so phone_texture_seq names the picture the texture holds;
  // a rejected picture is looked at again next frame.
  app.phone_texture_seq = picture->seq;
  app.phone_texture_width = picture->width;
  app.phone_texture_height = picture->height;
  shell::ImageView image{picture->image_width, picture->image_height, picture->rgba.bytes(), false};
  // A texture of the same pixel size is updated in place; a first picture or a size change loads a
  // new one under the "phone" name, filtered linearly since it is scaled to the window.
  if (app.phone_texture && *app.phone_texture && app.phone_texture->width() == image.width &&
      app.phone_texture->height() == image.height) {
    app.phone_texture->update(image);
  } else {
    app.phone_texture = frame.load_texture("phone", image, shell::TextureFilter::Linear);
  }
}

// Microseconds to whole seconds, rounded down: 61,999,999 gives 61.
std::uint64_t recorded_seconds(const program::Recorder& recorder) {
  return recorder.writer ? recorder.writer->last_sample_time_us() / 1000000 : 0;
}

// Places a 40×40 button at x, centred on cy, then moves x one step on; hovering it claims the
// bar's tooltip. Returns whether the button was activated this frame.
bool toolbar_button(App& app, shell::Frame& frame, const Palette& palette, float cy, float& x, Icon icon, bool active,
                    std::string_view tip_text, ToolbarTip& tip) {
  Rect rect{{x, cy - 20}, {x + 40, cy + 20}};
  auto response = kit::icon_button(app, frame, "toolbar", rect, palette, icon, active, palette.text);
  if (response.response.hovered) tip = {rect, std::string(tip_text), true};
  x += TOOLBAR_STEP;
  return response.activated;
}

void draw_bar(App& app, shell::Frame& frame, Rect body, float f) {
  static const Palette PALETTE = dark_palette();
  const Palette& palette = PALETTE;
  program::SharedState& shared = *app.shared;
  std::string name = shared.device_name.get().value_or("");
  float fps = shared.fps.get();
  std::uint8_t r = shared.rotation.get();
  // Both recording values come from one locked read, so the timer and the record state agree.
  auto [requested, seconds] = shared.recorder.with([](const program::Recorder& r) {
    return std::pair{r.record_requested, recorded_seconds(r)};
  });

  std::uint32_t w = app.phone_texture_width, h = app.phone_texture_height;
  // A quarter-turned picture (odd rotation) swaps its sides in the status text: 1080×1920 at
  // rotation 1 reads 1920×1080.
  if (r % 2) std::swap(w, h);
  // Two places for the rate whatever it reads, so that 9 to 10 fps moves nothing (monospace).
  std::string status = fmt::format("{}×{} · {:2.0f} fps", w, h, fps);
  std::string timer = recording_timer_text(seconds);
  std::string_view disconnect = translate("Disconnect");
  constexpr shell::FontId NAME_FONT{"ui-600", 13};
  constexpr shell::FontId STATUS_FONT{shell::MONOSPACE, 11};
  constexpr shell::FontId DISCONNECT_FONT{"ui-600", 13.5f};
  constexpr shell::FontId TIMER_FONT{"mono-600", 12};

  auto painter = frame.painter();
  FrameCanvas canvas(frame, app.screens.icons, painter);
  KeyboardFocus& focus = app.screens.focus;
  // A name from outside may be any length; no bar shows more than the window's width of it.
  name = kit::shown_name(painter, name, NAME_FONT, body.width());
  Vec2 timer_size = painter.text_size(timer, TIMER_FONT);
  // The record control keeps one slot, as wide as the timer chip, whether a recording runs or
  // not: what the bar sheds is decided from that width, so starting or stopping a recording
  // moves no other control under the pointer.
  float chip_width = std::max(painter.text_size(recording_timer_text(0), TIMER_FONT).x, timer_size.x) + 16;
  // The texts' natural widths and a record slot of at least 40, so Record fits, are laid into 24
  // less than the body's width; the callback measures the name cut to a given room, or 0 below
  // BAR_NAME_MIN.
  ToolbarLayout layout = toolbar_layout(
      {painter.text_size(name, NAME_FONT).x, painter.text_size(status, STATUS_FONT).x,
       painter.text_size(disconnect, DISCONNECT_FONT).x, std::max(40.f, chip_width)},
      body.width() - 24, [&](float room) {
        std::string shortened = room >= BAR_NAME_MIN ? kit::shown_name(painter, name, NAME_FONT, room) : std::string{};
        return painter.text_size(shortened, NAME_FONT).x;
      });
  // The full name when the layout kept its whole width, otherwise the name cut to the layout's
  // width, or nothing when the layout left it no room.
  std::string shown_name =
      layout.name_width >= painter.text_size(name, NAME_FONT).x
          ? name
          : (layout.name_width > 0 ? kit::shown_name(painter, name, NAME_FONT, layout.name_width) : std::string{});
  float width = layout.width;
  float bottom = body.max.y - BAR_BOTTOM_GAP;
  Rect bar{{std::round(body.center().x - width / 2), bottom - BAR_HEIGHT}, {0, bottom}};
  bar.max.x = bar.min.x + width;
  (void)frame.interact("showing-bar", bar);
  app.screens.boxes.begin("toolbar", bar);

  // f is the bar's animated opacity: colours scale by it, capped at 1, and so does the shadow's
  // alpha.
  float fade = std::min(1.f, f);
  auto c = [fade](Colour colour) { return colour.multiply(fade); };
  // The bar is dark in either theme.
  kit::soft_shadow(painter, {{bar.min.x, bar.min.y + SHADOW_OFFSET}, {bar.max.x, bar.max.y + SHADOW_OFFSET}}, 16,
                   std::clamp(89 * f, 0.f, 255.f), true);
  painter.rect_filled(bar, 16, c(palette.toolbar));
  painter.rect_stroke(bar, 16, {1, c(palette.toolbar_line)});

  float left = bar.min.x, cy = bar.min.y + 28;
  painter.circle_filled({left + 20, cy}, 4, c(palette.success));
  Rect name_rect = painter.text({left + 32, cy}, shell::Align::LeftCenter, shown_name, NAME_FONT, c(palette.text));
  if (!shown_name.empty()) app.screens.boxes.item("toolbar/name", name_rect);
  float name_end = left + 32 + layout.name_width;
  float line_x = name_end + 8;
  // Without the status the divider sits 8 past the name, the same 8 toolbar_layout counts in its
  // place; with it, 16 past the status text, matching its 24 plus the status width.
  if (layout.status) {
    Rect status_rect = painter.text({name_end + 8, cy + 1}, shell::Align::LeftCenter, status, STATUS_FONT,
                                    c(palette.text_faint));
    app.screens.boxes.item("toolbar/status", status_rect);
    line_x = status_rect.max.x + 16;
  }
  painter.line({line_x, cy - 14}, {line_x, cy + 14}, {1, c(palette.toolbar_line)});

  ToolbarTip tip;
  float x = line_x + 13;
  if (toolbar_button(app, frame, palette, cy, x, Icon::OnTop, app.always_on_top,
                     translate(app.always_on_top ? "Always on top: on" : "Always on top"), tip)) {
    app.always_on_top = !app.always_on_top;
    frame.set_always_on_top(app.always_on_top);
  }
  if (toolbar_button(app, frame, palette, cy, x, Icon::Screenshot, false, translate("Screenshot"), tip)) {
    shared.screenshot_request.set(program::screenshot_dir(app.settings));
  }
  Rect slot{{x, cy - 20}, {x + layout.record_slot, cy + 20}};
  app.screens.boxes.begin("toolbar/record-slot", slot);
  // The 40-wide Record button is centred in the slot: a 72-wide slot puts it 16 in.
  float record_x = x + (layout.record_slot - 40) / 2;
  if (!requested) {
    if (toolbar_button(app, frame, palette, cy, record_x, Icon::Record, false, translate("Record"), tip))
      toggle_recording(app);
  } else {
    Rect chip{{x, cy - 16}, {x + layout.record_slot, cy + 16}};
    // The chip is the record control in its other state: it takes over Record's focus, so
    // Space starts a recording and Space again stops it.
    const std::string id = widget_id("toolbar", std::to_string(static_cast<int>(Icon::Record)), {record_x, cy - 20});
    auto response = frame.interact(id, chip);
    bool focused = focus.take_part(id, response.clicked, chip);
    app.screens.boxes.item("toolbar/recording", chip);
    painter.rect_filled(chip, 8, c(palette.recording_bg));
    painter.text(chip.center(), shell::Align::Center, timer, TIMER_FONT, c(palette.recording));
    focus_ring(canvas, focused && focus.ring_shown(), chip, 8, palette.focus);
    if (response.hovered || (focused && focus.ring_shown()))
      tip = {chip, std::string(translate("Stop recording")), true};
    if (response.hovered) frame.set_cursor(shell::Cursor::PointingHand);
    if (response.clicked || focus.activated(id)) toggle_recording(app);
  }
  app.screens.boxes.end();
  x = slot.max.x + (TOOLBAR_STEP - 40);
  bool full = app.fullscreen;
  if (toolbar_button(app, frame, palette, cy, x, full ? Icon::ExitFull : Icon::FullScreen, false,
                     translate(full ? "Exit full screen (Esc)" : "Full screen (F11)"), tip)) {
    app.fullscreen = !app.fullscreen;
    frame.set_fullscreen(app.fullscreen);
  }

  float second_line = x + 8;
  painter.line({second_line, cy - 14}, {second_line, cy + 14}, {1, c(palette.toolbar_line)});
  float button_left = second_line + 9;
  // Its width is layout.disconnect_width: the label plus 60 (icon 16 in, text from 44, 16 after
  // it), or 40 when only the icon shows.
  Rect button{{button_left, cy - 20}, {button_left + layout.disconnect_width, cy + 20}};
  const std::string disconnect_id = "toolbar/disconnect";
  auto response = frame.interact(disconnect_id, button);
  bool focused = focus.take_part(disconnect_id, response.clicked, button);
  app.screens.boxes.item("toolbar/disconnect", button);
  if (response.hovered) {
    painter.rect_filled(button, 10, c(palette.hover));
    frame.set_cursor(shell::Cursor::PointingHand);
  }
  float icon_left = layout.disconnect_label ? button_left + 16 : button_left + 10;
  kit::paint_icon(app, frame, painter, Icon::Disconnect, Rect::from_min_size({icon_left, cy - 10}, {20, 20}),
                  c(palette.text));
  if (layout.disconnect_label)
    painter.text({button_left + 44, cy}, shell::Align::LeftCenter, disconnect, DISCONNECT_FONT, c(palette.text));
  else if (response.hovered || (focused && focus.ring_shown()))
    tip = {button, std::string(disconnect), true};
  focus_ring(canvas, focused && focus.ring_shown(), button, 10, palette.focus);
  if (response.clicked || focus.activated(disconnect_id)) program::disconnect_phone(shared);
  app.screens.boxes.end();

  if (tip.set) kit::tooltip(frame, palette, tip.rect, tip.text);
}

}  // namespace

// Parts give way in a fixed order while the total exceeds available. Example: name 100, status 80,
// slot 60, label 70 gives 206 + 100 + 104 + 60 + 130 = 600; with 500 available the status goes
// (504), the name is offered 100 − 4 = 96, never below 0, and if the callback returns 90 the bar
// is 494 wide with its label kept.
ToolbarLayout toolbar_layout(const ToolbarWidths& widths, float available,
                             const std::function<float(float)>& shortened_name) {
  ToolbarLayout layout;
  layout.record_slot = widths.record_slot;
  layout.name_width = widths.name;
  layout.disconnect_width = widths.disconnect + 60;
  auto total = [&] {
    return BAR_FIXED_WIDTH + layout.name_width + (layout.status ? 24 + widths.status : 8) + layout.record_slot +
           layout.disconnect_width;
  };
  // A bar narrower than its content gives way: the status goes first, then the phone's name
  // is shortened, then "Disconnect" keeps only its icon; the buttons stay whole.
  if (total() > available) layout.status = false;
  if (total() > available) layout.name_width = shortened_name(std::max(widths.name - (total() - available), 0.f));
  if (total() > available) {
    layout.disconnect_label = false;
    layout.disconnect_width = 40;
  }
  // The width is the final total; with every step taken it may still be larger than available.
  layout.width = total();
  return layout;
}

// Scales the picture, sides swapped for odd rotations, by the smaller body-to-picture ratio so it
// fits whole with its aspect kept, and centres it. Example: body 800×600, picture 1080×1920 at
// rotation 0: ratios 0.741 and 0.3125, so a 337.5×600 rectangle.
Fit fit_picture(Rect body, std::uint32_t width, std::uint32_t height, std::uint8_t rotation) {
  float w = static_cast<float>(width), h = static_cast<float>(height);
  float dw = rotation % 2 ? h : w, dh = rotation % 2 ? w : h;
  float s = std::min(body.width() / dw, body.height() / dh);
  if (std::isnan(s)) s = body.width() / dw;
  return {Rect::from_center_size(body.center(), {s * dw, s * dh}), s};
}

// The window's size in device pixels, points times pixels per point, truncated: 800×600 points at
// 2.0 gives 1600×1200 for preview_room.
std::uint64_t picture_room(const shell::Frame& frame) {
  const Rect body = frame.screen_rect();
  const float ppp = frame.pixels_per_point();
  return program::preview_room(static_cast<std::uint32_t>(body.width() * ppp),
                               static_cast<std::uint32_t>(body.height() * ppp));
}

// Corners go top-left, top-right, bottom-right, bottom-left; texture corner j lands on screen
// corner j + r. At rotation 1 the texture's top-left sits at the screen's top-right, a quarter
// turn clockwise.
std::array<Vec2, 4> turned_corners(Rect rect, std::uint8_t rotation) {
  std::array<Vec2, 4> screen = {rect.min, Vec2{rect.max.x, rect.min.y}, rect.max, Vec2{rect.min.x, rect.max.y}};
  // Screen corner k shows texture corner (k - r) mod 4.
  std::array<Vec2, 4> corners;
  for (int j = 0; j < 4; ++j) corners[j] = screen[(j + rotation) % 4];
  return corners;
}

std::string recording_timer_text(std::uint64_t seconds) {
  return fmt::format("■ {:02}:{:02}", seconds / 60, seconds % 60);
}

void showing_screen(App& app, shell::Frame& frame, Rect body, double now) {
  upload_picture(app, frame);
  // Until a picture with a usable size has been uploaded, the waiting screen is shown in its
  // place.
  if (!app.phone_texture || !*app.phone_texture || app.phone_texture_width == 0 || app.phone_texture_height == 0) {
    waiting_screen(app, frame, body);
    return;
  }
  std::uint8_t r = app.shared->rotation.get();
  Fit fit = fit_picture(body, app.phone_texture_width, app.phone_texture_height, r);
  // The rule the session uses for its first pictures, so that both ask for the same size.
  app.shared->preview_shift.store(
      program::preview_shift_in_room(picture_room(frame), app.phone_texture_width, app.phone_texture_height, r));
  frame.painter().image_quad(*app.phone_texture, turned_corners(fit.rect, r % 4));
  auto picture = frame.interact("showing-body", body);

  ScreenMemory& memory = app.screens;
  for (const auto& e : frame.events())
    if (std::holds_alternative<shell::PointerMovedEvent>(e)) memory.pointer_moved_at = now;
  auto pointer = frame.pointer();
  // Recent also needs a known pointer inside the body, so a pointer that left lets the bar fade
  // before two seconds pass.
  bool recent = static_cast<float>(now - memory.pointer_moved_at) < POINTER_RECENT_SECONDS && pointer &&
                body.contains(*pointer);
  bool target = recent || app.qa_show_toolbar;
  float opacity = frame.animate_bool("showing-bar", target, BAR_FADE_SECONDS);
  if (recent) frame.request_repaint_after(BAR_REPAINT);
  if (opacity > 0) draw_bar(app, frame, body, opacity);

  if (picture.double_clicked) {
    app.fullscreen = !app.fullscreen;
    frame.set_fullscreen(app.fullscreen);
  }
}

void draw_toast(App& app, shell::Frame& frame, Rect body, double now) {
  if (!app.toast) return;
  if (now > app.toast->until) {
    app.toast.reset();
    return;
  }
  const Palette& palette = kit::palette_of(app);
  auto painter = frame.painter();
  constexpr shell::FontId TEXT_FONT{"ui-500", 13.5f};
  constexpr shell::FontId LINK_FONT{"ui-600", 13.5f};
  const Toast& toast = *app.toast;
  Vec2 text_size = painter.text_size(toast.text, TEXT_FONT);
  std::string_view link = translate("Open folder");
  // The link's width is its text plus 24, or 0 without a path; the box is the text plus 32 and the
  // link, capped at 32 under the body's width.
  float link_width = toast.path ? painter.text_size(link, LINK_FONT).x + 24 : 0;
  float width = std::min(text_size.x + 32 + link_width, body.width() - 32);
  // A folder's name may be longer than the window is wide.
  std::string text = kit::shown_name(painter, toast.text, TEXT_FONT, width - 32 - link_width);
  float top = app.screens.overlay_top;
  Rect box{{body.center().x - width / 2, top}, {body.center().x + width / 2, top + 44}};
  app.screens.boxes.begin("toast", box);
  kit::soft_shadow(painter, {{box.min.x, box.min.y + SHADOW_OFFSET}, {box.max.x, box.max.y + SHADOW_OFFSET}}, 12, 89,
                   app.palette.is_dark);
  painter.rect_filled(box, 12, palette.surface_raised);
  painter.rect_stroke(box, 12, {1, palette.line});
  kit::line_text(app, painter, "toast/text", {box.min.x + 16, box.center().y}, shell::Align::LeftCenter, text,
                 TEXT_FONT, palette.text);
  if (toast.path) {
    Rect area{{box.max.x - 4 - link_width, top + 6}, {box.max.x - 4, top + 38}};
    auto response = frame.interact("toast-open-folder", area);
    app.screens.boxes.item("toast/open-folder", area);
    if (response.hovered) {
      painter.rect_filled(area, 8, palette.hover);
      frame.set_cursor(shell::Cursor::PointingHand);
    }
    painter.text(area.center(), shell::Align::Center, link, LINK_FONT, palette.accent_text);
    if (response.clicked) reveal(*toast.path);
  }
  app.screens.boxes.end();
  frame.request_repaint_after(TOAST_REPAINT);
}

// The file manager is called on a detached thread holding its own copy of the path, so the frame
// does not wait for it; a failure is only logged, and if the thread cannot be started the program
// aborts.
void reveal(const std::filesystem::path& path) {
  try {
    std::thread([path] {
      auto shown = os::show_in_file_manager(path);
      if (shown) return;
      auto& logger = log::get("orvelle::platform");
      logger.warn("reveal {}: {}", path_to_utf8(path), shown.error().message());
    }).detach();
  } catch (const std::exception&) {
    std::abort();
  }
}

}  // namespace orvelle::ui
