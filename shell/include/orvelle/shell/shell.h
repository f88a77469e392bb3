#pragma once
// The window shell: one window, its event loop on the calling (main) thread, and the
// per-frame calls into the application object. Screens talk to this layer, never to
// GLFW, OpenGL or Dear ImGui directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/shell/repaint.h"

namespace orvelle::shell {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

struct WindowOptions {
  std::string title;
  float inner_width = 0;  // logical points
  float inner_height = 0;
  float min_inner_width = 0;
  float min_inner_height = 0;
  std::optional<Image> icon;
  bool visible = true;
};

class Frame;

// The application object the shell drives. Called on the main thread only, in the order
// inject_qa_input, before_frame, frame_update for each frame; on_exit once at the end.
class App {
 public:
  virtual ~App() = default;
  virtual void inject_qa_input(Frame&) {}
  virtual void before_frame(Frame&) {}
  virtual void frame_update(Frame& frame) = 0;
  virtual void on_exit() {}
};

// What the creator gets once the native window exists.
struct CreationContext {
  std::shared_ptr<Repaint> repaint;
  std::uintptr_t native_window = 0;  // 0 where the system has no handle worth sharing
  Frame* frame = nullptr;            // for set-up that needs the toolkit (fonts, theme)
};

using Creator = std::function<Result<std::unique_ptr<App>>(CreationContext&)>;

// Opens the window and runs until it closes for good. Calls `creator` exactly once when
// the window exists. Returns the shell's own error text when the window, the event loop or
// the renderer cannot be set up, or when the creator fails.
Result<> run(std::string_view app_name, const WindowOptions& options, Creator creator);

// The per-frame context handed to the application object.
class Frame {
 public:
  virtual ~Frame() = default;
  // The toolkit's input clock in seconds, read once per frame.
  virtual double time() const = 0;
  // The window asked to close this frame; cancel_close() keeps it open.
  virtual bool close_requested() const = 0;
  virtual void cancel_close() = 0;
  virtual void close() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
};

}  // namespace orvelle::shell
