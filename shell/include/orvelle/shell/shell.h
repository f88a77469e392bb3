#pragma once
// The window shell: one window, its event loop on the calling (main) thread, and the
// per-frame calls into the application object. Screens talk to this layer, never to
// GLFW, OpenGL or Dear ImGui directly.
#include <any>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/image.h"
#include "orvelle/shell/fonts.h"
#include "orvelle/shell/input.h"
#include "orvelle/shell/painter.h"
#include "orvelle/repaint.h"

namespace orvelle::shell {


struct WindowOptions {
  std::string title;
  float inner_width = 0;  // logical points
  float inner_height = 0;
  float min_inner_width = 0;
  float min_inner_height = 0;
  std::optional<RgbaImage> icon;
  bool visible = true;
  // Opens no larger than the primary monitor's work area (less the frame), in points, and no
  // smaller than the minimum: 900 x 640 points are 1575 x 1120 pixels at 175 %.
  bool fit_work_area = false;
};

class Frame;

// The application object the shell drives. Called on the main thread only, in the order
// inject_qa_input, before_frame, frame_update for each frame; on_exit once at the end.
class App {
 public:
  virtual ~App() = default;
  // The raw-input hook: may add to or replace the events gathered for the coming frame.
  virtual void inject_qa_input(Frame&, RawInput&) {}
  virtual void before_frame(Frame&) {}
  virtual void frame_update(Frame& frame) = 0;
  virtual void on_exit() {}
  // Called instead of a frame when a repaint is asked for while the window is hidden or
  // iconified; nothing may be drawn. The request is also kept: a frame follows once the
  // window shows again.
  virtual void while_hidden() {}
  // After the frame's buffers were swapped (for measurements of what reached the screen).
  virtual void after_present() {}
  // Premultiplied colour, channels 0..1, that the window is cleared with before drawing.
  virtual std::array<float, 4> clear_color() const { return {0, 0, 0, 1}; }
};

// What the creator gets once the native window exists.
struct CreationContext {
  std::shared_ptr<Repaint> repaint;
  std::uintptr_t native_window = 0;  // the Win32 window handle; 0 on systems without one
  Frame* frame = nullptr;            // for set-up that needs the toolkit (fonts, theme)
};

using Creator = std::function<Result<std::unique_ptr<App>>(CreationContext&)>;

// Opens the window and runs until it closes for good. Calls `creator` exactly once when
// the window exists. Returns the shell's own error text when the window, the event loop or
// the renderer cannot be set up, or when the creator fails.
Result<> run(std::string_view app_name, const WindowOptions& options, Creator creator);

// Colours of the toolkit's own widgets (the text field); premultiplied like all colours.
struct ToolkitStyle {
  bool dark = true;
  Color text;
  Color text_faint;      // hint text
  Color selection;       // selected text background
  friend bool operator==(const ToolkitStyle&, const ToolkitStyle&) = default;
};

struct TextEditResponse {
  bool changed = false;    // the text changed this frame
  bool has_focus = false;
  bool lost_focus = false; // focus left it this frame (click elsewhere, Enter, Tab)
  bool hovered = false;
};

// The per-frame context handed to the application object. Main thread only; the
// viewport commands act on the one window.
class Frame {
 public:
  virtual ~Frame() = default;

  // Clock: the input clock in seconds, read once per frame.
  virtual double time() const = 0;
  // In fixed mode the clock advances exactly 1/60 s per frame (scripted runs).
  virtual void set_fixed_clock(bool fixed) = 0;
  virtual std::uint64_t frame_number() const = 0;
  // A value under `id` moving linearly from 0 to 1 (target true) or back over `seconds`
  // of the input clock; starts at the target. Asks for frames while it moves.
  virtual float animate_bool(std::string_view id, bool target, double seconds) = 0;

  // Window geometry in logical points, and pixels per point (the display's content scale;
  // it may change from one frame to the next, the window keeping its size in points).
  virtual Rect screen_rect() const = 0;
  virtual float pixels_per_point() const = 0;
  // Draws at this many pixels per point instead of the display's (none: the display's again),
  // from the next frame, as when the window moves to a monitor of that scale. For QA scripts.
  virtual void override_content_scale(std::optional<float>) {}

  // Input of this frame, after the raw-input hook.
  virtual const std::vector<InputEvent>& events() const = 0;
  virtual std::optional<Vec2> pointer() const = 0;
  virtual bool focused() const = 0;
  // True when a key press (repeats included) of `key` is among this frame's events.
  virtual bool key_pressed(Key key) const = 0;

  // Hit testing. Registers `rect` as a clickable area under `id` for this frame; the area
  // registered last wins where areas overlap (judged against this and the last frame).
  virtual Response interact(std::string_view id, Rect rect) = 0;
  // The pointer is over `rect`; registers nothing and claims no click.
  virtual bool hovered(Rect rect) const = 0;
  virtual void set_cursor(Cursor cursor) = 0;

  // Drawing: the window's body layer and a layer over everything.
  virtual Painter painter() = 0;
  virtual Painter foreground() = 0;
  // The whole window in one colour, under everything drawn this frame. The window clears to
  // an opaque one instead of drawing it: under software GL a full-window quad costs as much as
  // the rest of the frame.
  virtual void fill_background(Color color) { painter().rect_filled(screen_rect(), 0, color); }

  // The toolkit's single-line text editor inside `rect`, without a frame of its own (the
  // caller draws one). `keyboard`: the program's focus is on it, so it takes the keyboard
  // (from the next frame) when it lacks it; false makes it give the keyboard up now.
  virtual TextEditResponse text_edit(std::string_view id, Rect rect, std::string& text, FontId font,
                                     std::string_view hint, bool keyboard) = 0;
  virtual void set_style(const ToolkitStyle& style) = 0;
  // Replaces the fonts from the next frame on; equal definitions are ignored.
  virtual void set_fonts(const FontDefinitions& definitions) = 0;
  virtual const FontDefinitions& fonts() const = 0;

  virtual Texture load_texture(std::string_view name, const ImageView& image, TextureFilter filter) = 0;

  // Repaints: another frame now, or no later than `delay`.
  virtual void request_repaint() = 0;
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;

  // Viewport commands.
  virtual bool close_requested() const = 0;  // the window asked to close this frame
  virtual void cancel_close() = 0;
  virtual void close() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual void focus() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual void set_inner_size(Vec2 size) = 0;
  virtual void set_min_inner_size(Vec2 size) = 0;
  // The window's picture as drawn this frame, delivered as a ScreenshotEvent next frame.
  virtual void screenshot(std::any user_data) = 0;
  virtual void copy_text(std::string text) = 0;
};

}  // namespace orvelle::shell
