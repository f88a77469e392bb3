/*
 * Saves screenshots to PNG on detached threads and lets the exit path wait for them. The window's
 * step takes a pending folder request under its lock, captures the full-size picture and rotation,
 * and hands a job to a new thread; `screenshots_writing` counts jobs from before the thread starts
 * until the file is written or has failed. Each job turns the picture, encodes it, writes it under
 * a free name and reports the saved path or the error through `set_save_status`.
 */
#include "orvelle/program/screenshot.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <system_error>
#include <thread>

#include "orvelle/os/clock.h"
#include "orvelle/os/files.h"
#include "orvelle/utf8.h"
#include "orvelle/media/png.h"
#include "orvelle/media/unique_file.h"

namespace orvelle::program {

// Turns an RGBA picture by `quarter_turns` times 90° clockwise; only the low two bits count, so 5
// turns act as 1. Each pixel is copied as 4 bytes to its turned place, and for one or three turns
// width and height swap.
RgbaImage rotate_clockwise(const RgbaImage& picture, std::uint8_t quarter_turns) {
  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  const int r = quarter_turns & 3;
  // A buffer too short for `h` rows gives an empty image instead of reading past its end; `max(w,
  // 1)` keeps a zero width from dividing by zero.
  if (picture.rgba.size() / 4 / std::max<std::uint32_t>(w, 1) < h) return {};
  if (r == 0) return picture;
  RgbaImage out;
  out.width = r == 2 ? w : h;
  out.height = r == 2 ? h : w;
  out.rgba.resize(picture.rgba.size());
  const std::uint8_t* src = picture.rgba.data();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t tx, ty;
      // One turn sends column x to row x, and row y to column `h - 1 - y`. For a 3×2 picture,
      // pixel (x=0, y=0) lands at (1, 0) in the 2×3 result.
      if (r == 1) {
        tx = h - 1 - y;
        ty = x;
      } else if (r == 2) {
        tx = w - 1 - x;
        ty = h - 1 - y;
      } else {
        tx = y;
        ty = w - 1 - x;
      }
      std::memcpy(&out.rgba[(ty * out.width + tx) * 4], src + (std::size_t{y} * w + x) * 4, 4);
    }
  }
  return out;
}

namespace {

// Encodes first and only then creates the file, so a failed encode leaves nothing on disk.
Result<std::filesystem::path> write_screenshot(const ScreenshotJob& job, const os::FileOpener& open) {
  RgbaImage turned = rotate_clockwise(job.picture, job.rotation);
  if (auto made = os::create_folders(job.folder); !made) return std::unexpected(std::move(made.error()));
  auto png = media::encode_png(turned, media::PngCompression::Fast);
  if (!png) return std::unexpected(std::move(png.error()));
  // With no path set, the folder's default name is used, and `create_unique_file` picks a free
  // variant of that stem and extension.
  std::filesystem::path wanted = job.path.empty() ? job.folder / "Orvelle.png" : job.path;
  auto created = media::create_unique_file(wanted.parent_path(), path_to_utf8(wanted.stem()),
                                    path_to_utf8(wanted.extension()), open);
  if (!created) return std::unexpected(std::move(created.error()));
  // A file that failed halfway is removed: left behind, it would look like a saved screenshot.
  auto discarded = [&](Error error) -> Result<std::filesystem::path> {
    (void)created->sink->discard();  // the error that stopped the file is the one to report
    return std::unexpected(std::move(error));
  };
  if (auto w = created->sink->write(*png); !w) return discarded(std::move(w.error()));
  // Reported as saved only once it is on disk.
  if (auto w = created->sink->flush(); !w) return discarded(std::move(w.error()));
  if (auto w = created->sink->close(); !w) return discarded(std::move(w.error()));
  return created->path;
}

}  // namespace

// Checks the picture before writing. A zero dimension, or fewer bytes than width × height × 4, is
// dropped without any report; extra bytes beyond that size are cut off.
void save_screenshot(ScreenshotJob job, const os::FileOpener& open) {
  const auto& p = job.picture;
  if (p.width == 0 || p.height == 0) return;
  // The product is taken in 128 bits: two 32-bit sides times 4 can reach about 2^66, which would
  // wrap in 64 bits and pass the size check.
  unsigned __int128 needed = static_cast<unsigned __int128>(p.width) * p.height * 4;
  if (p.rgba.size() < needed) return;
  job.picture.rgba.resize(static_cast<std::size_t>(needed));
  auto saved = write_screenshot(job, open);
  if (saved) {
    set_save_status(*job.state, SaveStatus{SaveStatus::Kind::ScreenshotSaved, std::move(*saved), {}});
  } else {
    set_save_status(*job.state, SaveStatus{SaveStatus::Kind::Failed, {}, saved.error().message()});
  }
}

namespace {

// The thread's start failure, if any, for the caller to report once the request lock is released.
std::optional<std::string> launch_screenshot(RgbaImage picture, std::uint8_t rotation, std::filesystem::path folder,
                                             const SharedStateHandle& state, const os::FileOpener& open) {
  ScreenshotJob job;
  job.picture = std::move(picture);
  // A zero side becomes 1, which leaves the decision to the size check in `save_screenshot`. An
  // empty 0×10 picture becomes 1×10, needs 40 bytes, has none, and is dropped there.
  job.picture.width = std::max<std::uint32_t>(job.picture.width, 1);
  job.picture.height = std::max<std::uint32_t>(job.picture.height, 1);
  job.rotation = rotation;
  // The timestamp makes the name, and the folder is still passed on so that it can be created
  // before writing.
  job.path = folder / path_from_utf8(fmt::format("Orvelle {}.png", media::local_timestamp()));
  job.folder = std::move(folder);
  job.state = state;

  // Counted before the thread starts, so that an exit which waits for it cannot miss it.
  state->screenshots_writing.fetch_add(1);
  try {
    std::thread([job = std::move(job), open]() mutable {
      // `job` is moved into `save_screenshot`, so this copy of the handle keeps the shared state
      // alive for the decrement that follows.
      SharedStateHandle keep = job.state;
      save_screenshot(std::move(job), open);
      keep->screenshots_writing.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& e) {
    // The thread never started, so its count is taken back here; otherwise the exit wait would run
    // until its limit.
    state->screenshots_writing.fetch_sub(1);
    return fmt::format("screenshot thread: {}", e.what());
  }
  return std::nullopt;
}

}  // namespace

void screenshot_step(const SharedStateHandle& state, const std::function<RgbaImage()>& full_size_picture,
                     const os::FileOpener& open) {
  std::optional<std::string> failed;
  {
    // The request lock stays held while the picture is captured and launched, so two steps cannot
    // both take the same request.
    auto request = state->screenshot_request.lock();
    if (!request->has_value()) return;
    std::filesystem::path folder = std::move(**request);
    request->reset();
    RgbaImage picture = full_size_picture();
    std::uint8_t rotation = state->rotation.get();
    failed = launch_screenshot(std::move(picture), rotation, std::move(folder), state, open);
  }
  if (failed) set_save_status(*state, SaveStatus{SaveStatus::Kind::Failed, {}, std::move(*failed)});
}

// Polls every 5 ms. It returns false once the limit passes with writes still running; with no
// writes running it returns true at once, even for a zero limit.
bool wait_for_screenshots(SharedState& state, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (state.screenshots_writing.load() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace orvelle::program
