#pragma once
// Screenshots: the next decoded picture at full size, turned as the window shows it,
// saved as "Orvelle <local time>.png" on a thread of its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orvelle/image.h"
#include "orvelle/media/unique_file.h"
#include "orvelle/os/file_writer.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::program {

// Turns the picture clockwise by (quarter_turns & 3) quarter turns. A picture with fewer
// than width x height x 4 bytes gives an empty one.
RgbaImage rotate_clockwise(const RgbaImage& picture, std::uint8_t quarter_turns);

struct ScreenshotJob {
  RgbaImage picture;
  std::uint8_t rotation = 0;
  std::filesystem::path folder;
  std::filesystem::path path;  // the name chosen at the request; a numbered variant if taken
  SharedStateHandle state;
};

// The body of a screenshot thread: turns, encodes and writes the picture, never replacing a
// file, and reports ScreenshotSaved or Failed through set_save_status. Pictures with fewer
// bytes than width x height x 4 are dropped without a report.
void save_screenshot(ScreenshotJob job, const os::FileOpener& open = os::create_new_file);

// The screenshot step of a session, after a decode that yielded a picture: if a folder is
// requested, takes it, calls `full_size_picture` (the picture as RGBA at shift 0) and starts
// the thread that saves it as "Orvelle <local time>.png" in that folder, rotation applied
// there, all under the request lock; a thread that cannot start is reported as Failed after
// the lock is released. Does nothing without a request.
void screenshot_step(const SharedStateHandle& state, const std::function<RgbaImage()>& full_size_picture,
                     const os::FileOpener& open = os::create_new_file);

// Waits until no screenshot thread is writing, at most `limit`; true when none is left.
bool wait_for_screenshots(SharedState& state, std::chrono::milliseconds limit);

}  // namespace orvelle::program
