#pragma once
// The QA driver: plays a script against the running window, one command at a time over
// successive frames. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/qa/script.h"
#include "orvelle/shell/shell.h"
#include "orvelle/program/settings.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::qa {

inline constexpr std::uint32_t FIRST_COMMAND_FRAME = 15;
inline constexpr std::uint32_t STATE_COMMAND_FRAMES = 6;
inline constexpr std::uint32_t DEFAULT_WAIT_FRAMES = 10;
inline constexpr std::uint32_t SHOT_TIMEOUT_FRAMES = 240;
// The fake phone of "fake" and "notice".
inline constexpr std::string_view FAKE_PHONE = "Wendell\u2019s iPhone";

struct QaState {
  std::vector<std::string> commands;
  std::deque<Batch> queue;
  std::vector<shell::InputEvent> pending;
  std::size_t next = 0;
  std::uint32_t wait = 0;
  std::uint32_t shot_wait = 0;
  // Frames drawn after a state command before the next command ("pace:N" sets it).
  std::uint32_t state_frames = STATE_COMMAND_FRAMES;
  // After "idle": no command runs and no frame is asked for; each frame drawn says so.
  bool idle = false;
  // Where the echo lines go (the standard error stream unless replaced).
  std::function<void(std::string_view)> echo = echo_to_stderr;

  static void echo_to_stderr(std::string_view line);
};

// What the driver changes in the application object.
class QaHost {
 public:
  virtual ~QaHost() = default;
  virtual program::SharedState& shared_state() = 0;
  virtual std::uint32_t frames_drawn() const = 0;
  // Sets quitting and sends the close command.
  virtual void quit(shell::Frame& frame) = 0;
  virtual void show_toolbar() = 0;
  virtual void set_language_code(shell::Frame& frame, std::string_view code) = 0;  // also saved
  virtual void set_pc_name(std::string name) = 0;                      // not saved
  virtual void set_appearance(program::Appearance appearance) = 0;     // not saved
  virtual void set_show_settings(bool on) = 0;
  virtual void set_show_firewall_explain(bool on) = 0;
  // What the last frame drew, one line a box (and the keyboard focus), for "boxes".
  virtual std::vector<std::string> drawn_boxes() const { return {}; }
};

// The raw-input hook: the window's own pointer and keyboard input is dropped (under Xvfb
// the real pointer sits inside the window), the window counts as focused, then the oldest
// queued batch and all pending events are added.
void inject(QaState& qa, shell::RawInput& raw);

// One step, at the end of every frame: asks for the next frame, unless idle.
void step(QaState& qa, QaHost& host, shell::Frame& frame);

// The banded test picture of "fake": w x h RGBA, alpha 255.
std::vector<std::uint8_t> fake_picture_rgba(std::uint32_t width, std::uint32_t height);

// Writes a screenshot to `path` in the format its extension names; creates the folder first.
Result<> write_screenshot(const std::filesystem::path& path, const shell::ScreenshotEvent& shot);

}  // namespace orvelle::qa
