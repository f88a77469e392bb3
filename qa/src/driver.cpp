/*
 * Plays a list of script commands against the window, one at a time, from the end-of-frame step.
 * inject feeds the input each command plans into the raw input, one queued batch per frame plus
 * all pending events at once. run_step decides each frame whether a command may run. It waits for
 * the first frames to be drawn, for a screenshot to arrive or time out, for the input queue to
 * drain and for the wait count to reach zero. Once the commands run out it quits the window. State
 * commands change the shared state or the host directly, then wait state_frames frames.
 */
#include "orvelle/qa/driver.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

#include "orvelle/os/files.h"
#include "orvelle/os/known_folders.h"
#include "orvelle/media/png.h"
#include "orvelle/utf8.h"

namespace orvelle::qa {

namespace {

using namespace orvelle::shell;

// Screenshot events are kept, so a picture asked for earlier still arrives while the real pointer
// and keys are dropped.
bool is_window_input(const InputEvent& e) { return !std::holds_alternative<ScreenshotEvent>(e); }

// The preview frame is given twice the image size in width and height. Its seq goes one past the
// slot's current frame, or starts at 1 when the slot is empty.
void set_fake_phone(program::SharedState& state, std::optional<std::pair<std::uint32_t, std::uint32_t>> picture) {
  state.device_name.set(std::string(FAKE_PHONE));
  state.fps.set(60.0f);
  if (!picture) {
    state.frame.set(std::nullopt);
    return;
  }
  auto [w, h] = *picture;
  program::PreviewFrame frame;
  frame.rgba = fake_picture_rgba(w, h);
  frame.width = 2 * w;
  frame.height = 2 * h;
  frame.image_width = w;
  frame.image_height = h;
  state.frame.with([&frame](std::optional<program::PreviewFrame>& slot) {
    frame.seq = slot ? slot->seq + 1 : 1;
    slot = std::move(frame);
  });
}

std::filesystem::path in_known_folder(std::optional<std::filesystem::path> base, std::string_view file) {
  std::filesystem::path path = base.value_or(std::filesystem::path{});
  return path / "Orvelle" / path_from_utf8(file);
}

// Any name not listed, the empty one included, falls through to the Lost notice with the fake
// phone.
void set_notice_by_name(program::SharedState& state, std::string_view arg) {
  using Kind = program::Notice::Kind;
  std::string phone(FAKE_PHONE);
  if (arg == "none") {
    state.notice.set(std::nullopt);
  } else if (arg == "wrong") {
    program::set_notice(state, {Kind::WrongCode, phone});
  } else if (arg == "newcode") {
    program::set_notice(state, {Kind::NewCode, {}});
  } else if (arg == "lost") {
    program::set_notice(state, {Kind::LeftWifi, phone});
  } else if (arg == "port") {
    program::set_notice(state, {Kind::ListenFailed, {}});
  } else if (arg == "advert") {
    program::set_notice(state, {Kind::AdvertiseFailed, {}});
  } else {
    program::set_notice(state, {Kind::Lost, phone});
  }
}

// State commands; false for an unknown name.
bool run_state_command(QaHost& host, Frame& frame, std::string_view name, std::string_view arg) {
  program::SharedState& state = host.shared_state();
  if (name == "rec") {
    // Only the exact argument "on" asks for recording; anything else clears the request.
    state.recorder.with([on = arg == "on"](program::Recorder& r) { r.record_requested = on; });
  } else if (name == "bar") {
    host.show_toolbar();
  } else if (name == "fake") {
    if (arg == "off") {
      state.device_name.set(std::nullopt);
      state.frame.set(std::nullopt);
    } else if (arg == "connecting") {
      set_fake_phone(state, std::nullopt);
    } else if (arg == "landscape") {
      set_fake_phone(state, std::pair{1280u, 592u});
    } else {
      // Any other argument, the empty one included, gives the portrait picture of 592 x 1280.
      set_fake_phone(state, std::pair{592u, 1280u});
    }
  } else if (name == "turn") {
    // An unreadable argument or one over 255, such as "300", turns to 0.
    state.rotation.set(read_u8(arg).value_or(0));
  } else if (name == "lang") {
    host.set_language_code(frame, arg);
  } else if (name == "size") {
    // Without a comma nothing changes, so "size:1200" is a no-op. With one, a side that cannot be
    // read falls back to 900 or 640.
    auto comma = arg.find(',');
    if (comma != std::string_view::npos) {
      float w = read_number(arg.substr(0, comma)).value_or(900.f);
      float h = read_number(arg.substr(comma + 1)).value_or(640.f);
      frame.set_inner_size({w, h});
    }
  } else if (name == "scale") {
    // As if the window moved to a monitor of that scale; "system" goes back to the display's.
    auto scale = read_number(arg);
    // Zero, negative or unreadable scales clear the override.
    frame.override_content_scale(scale && *scale > 0 ? scale : std::nullopt);
  } else if (name == "ssid") {
    state.ssid.set(arg == "none" ? std::nullopt : std::optional<std::string>(arg));
  } else if (name == "name") {
    host.set_pc_name(std::string(arg));
  } else if (name == "theme") {
    using program::Appearance;
    // Anything but "dark" or "light" means the system appearance.
    host.set_appearance(arg == "dark" ? Appearance::Dark : arg == "light" ? Appearance::Light : Appearance::System);
  } else if (name == "saved") {
    if (arg == "fail") {
      state.save_status.set(program::SaveStatus{program::SaveStatus::Kind::Failed, {}, "disk full"});
    } else if (arg == "rec") {
      state.save_status.set(program::SaveStatus{
          program::SaveStatus::Kind::RecordingSaved, in_known_folder(os::videos_folder(), "x.mp4"), {}});
    } else {
      state.save_status.set(program::SaveStatus{program::SaveStatus::Kind::ScreenshotSaved,
                                       in_known_folder(os::pictures_folder(), "Orvelle 2026-10-29 14.05.09.png"), {}});
    }
  } else if (name == "notice") {
    set_notice_by_name(state, arg);
  } else if (name == "screen") {
    host.set_show_settings(arg == "settings");
  } else if (name == "dialog") {
    host.set_show_firewall_explain(arg == "firewall");
  } else if (name == "blocked") {
    state.firewall_blocked.store(arg == "on");
  } else {
    return false;
  }
  return true;
}

void run_command(QaState& qa, QaHost& host, Frame& frame, const std::string& text) {
  auto [name, arg] = split_command(text);
  // The boxes of the frame just drawn (the step runs after the window body), at once.
  if (name == "boxes") {
    // Runs at once and sets no wait, so the next command may run on the following step.
    for (const std::string& line : host.drawn_boxes()) qa.echo(fmt::format("qa: box {}", line));
    return;
  }
  // A click at the centre of a box the frame just drawn, found by its name: "click-box:toolbar/disconnect".
  if (name == "click-box") {
    for (const std::string& line : host.drawn_boxes()) {
      std::vector<std::string_view> fields;
      // Each box line is tab-separated and only its first four fields are cut. Field 0 is the
      // kind, field 1 the name and field 3 the corners as "x0,y0,x1,y1".
      for (std::string_view rest = line; fields.size() < 4;) {
        auto tab = rest.find('\t');
        fields.push_back(rest.substr(0, tab));
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
      }
      if (fields.size() < 4 || (fields[0] != "item" && fields[0] != "holder") || fields[1] != arg) continue;
      auto corners = read_numbers(fields[3]);
      // A matching box whose corners do not read as four numbers ends the search, so "no box" is
      // echoed.
      if (corners.size() != 4) break;
      // For example, corners "10,20,110,60" give a click at 60,40, which plan_input turns into two
      // batches.
      auto plan = plan_input("click", fmt::format("{},{}", (corners[0] + corners[2]) / 2, (corners[1] + corners[3]) / 2));
      for (auto& batch : plan->batches) qa.queue.push_back(std::move(batch));
      return;
    }
    qa.echo(fmt::format("qa: no box {}", arg));
    return;
  }
  if (name == "quit") {
    host.quit(frame);
    return;
  }
  // The window is left to what else wakes it: the end comes by a signal or the tray.
  if (name == "idle") {
    qa.idle = true;
    return;
  }
  // Long sweeps of states settle each with waits of their own.
  if (name == "pace") {
    qa.state_frames = read_u32(arg).value_or(STATE_COMMAND_FRAMES);
    return;
  }
  if (name == "wait") {
    qa.wait = read_u32(arg).value_or(DEFAULT_WAIT_FRAMES);
    return;
  }
  if (name == "shot") {
    frame.screenshot(path_from_utf8(arg));
    qa.shot_wait = 1;
    return;
  }
  // Checked here so an unknown key is echoed once and sets no wait; plan_input would return
  // nullopt and the key would land in the unknown-command path.
  if (name == "key") {
    auto spec = read_key_spec(arg);
    if (!spec.key) {
      qa.echo(fmt::format("qa: unknown key {}", spec.name));
      return;
    }
  }
  // Input commands set no wait. The next command waits instead until inject has emptied the queue.
  if (auto plan = plan_input(name, arg)) {
    for (auto& batch : plan->batches) qa.queue.push_back(std::move(batch));
    for (auto& e : plan->pending) qa.pending.push_back(std::move(e));
    return;
  }
  // Set before the lookup, so an unknown command also pauses state_frames frames.
  qa.wait = qa.state_frames;
  if (!run_state_command(host, frame, name, arg)) qa.echo(fmt::format("qa: unknown command {}", text));
}

void run_step(QaState& qa, QaHost& host, Frame& frame) {
  // Only a screenshot whose user data holds a path is written, and at most one per frame.
  for (const auto& e : frame.events()) {
    auto* shot = std::get_if<ScreenshotEvent>(&e);
    if (!shot) continue;
    auto* path = std::any_cast<std::filesystem::path>(&shot->user_data);
    if (!path) continue;
    auto written = write_screenshot(*path, *shot);
    if (written) {
      qa.echo(fmt::format("qa: shot {}", path_to_utf8(*path)));
    } else {
      qa.echo(fmt::format("qa: screenshot failed: {}", written.error().message()));
    }
    qa.shot_wait = 0;
    break;
  }

  // While a shot is awaited nothing else runs. Each step counts one frame, so after 240 steps with
  // no picture the driver gives up and goes on.
  if (qa.shot_wait != 0) {
    if (++qa.shot_wait > SHOT_TIMEOUT_FRAMES) {
      qa.echo("qa: screenshot timed out; continuing");
      qa.shot_wait = 0;
    }
    return;
  }
  // No command runs before the host has drawn 15 frames, giving the window time to settle.
  if (host.frames_drawn() < FIRST_COMMAND_FRAME) return;
  if (!qa.queue.empty()) return;
  if (qa.wait > 0) {
    --qa.wait;
    return;
  }
  // Reached only once the queue and the wait are both empty, so the last command's input and pause
  // finish before quitting.
  if (qa.next == qa.commands.size()) {
    host.quit(frame);
    return;
  }
  const std::string& command = qa.commands[qa.next++];
  qa.echo(fmt::format("qa: {}", command));
  run_command(qa, host, frame, command);
}

}  // namespace

void QaState::echo_to_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  // Flushed per line so the echo keeps pace with the frames even if the process ends abruptly.
  std::fflush(stderr);
}

void inject(QaState& qa, RawInput& raw) {
  std::erase_if(raw.events, is_window_input);
  raw.focused = true;
  if (!qa.queue.empty()) {
    // Only the oldest batch goes per frame, so a click's press and release land on different
    // frames.
    for (auto& e : qa.queue.front()) raw.events.push_back(std::move(e));
    qa.queue.pop_front();
  }
  for (auto& e : qa.pending) raw.events.push_back(std::move(e));
  qa.pending.clear();
}

Result<> write_screenshot(const std::filesystem::path& path, const ScreenshotEvent& shot) {
  if (path.has_parent_path()) (void)os::create_folders(path.parent_path());
  std::string ext = path_to_utf8(path.extension());
  // Lowercased so ".PNG" is accepted too; the error message shows the extension as written.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".png") return fail(fmt::format("no image format for the extension \"{}\"", path_to_utf8(path.extension())));
  auto png = media::encode_png(shot.rgba, shot.width, shot.height, media::PngCompression::Fast);
  if (!png) return std::unexpected(png.error());
  return os::write_file(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

void step(QaState& qa, QaHost& host, Frame& frame) {
  if (qa.idle) {
    qa.echo(fmt::format("qa: idle frame {}", host.frames_drawn()));
    return;
  }
  run_step(qa, host, frame);
  // Checked again because the command just run may have been "idle", which stops the repaint
  // requests at once.
  if (!qa.idle) frame.request_repaint();
}

std::vector<std::uint8_t> fake_picture_rgba(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Red steps through 8 horizontal bands, 40 to 180 in steps of 20. Green runs 60 to 179
      // across, and blue 140 to 239 down. For example, at x = 296 of 592, green is 120 * 296 / 592
      // + 60 = 120.
      rgba[i++] = static_cast<std::uint8_t>((8 * y / height) * 20 + 40);
      rgba[i++] = static_cast<std::uint8_t>(120 * x / width + 60);
      rgba[i++] = static_cast<std::uint8_t>(100 * y / height + 140);
      rgba[i++] = 255;
    }
  }
  return rgba;
}

}  // namespace orvelle::qa
