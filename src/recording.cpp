/*
 * Feeds each encoded access unit to the recorder. A unit is appended to the open MP4 writer, or it
 * starts a new file when recording is requested, a frame is shown and the unit holds an IDR. When
 * the writer asks to restart, the old file is finished outside the recorder lock and the same unit
 * is tried once more. Every status is published after the lock is released.
 */
#include "recording.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "orvelle/os/signals.h"
#include "screenshot.h"

namespace orvelle {

namespace {

// The path stays empty; message() is the outermost context of the error.
SaveStatus failed(const Error& error) { return SaveStatus{SaveStatus::Kind::Failed, {}, error.message()}; }

// Each side is clamped to 65535, so 70000 by 1080 becomes 65535 by 1080.
PictureSize saturated(std::uint32_t width, std::uint32_t height) {
  return {std::min<std::uint32_t>(width, 65535), std::min<std::uint32_t>(height, 65535)};
}

void record_unit(SharedState& state, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                 const os::FileOpener& open, bool may_start_again) {
  std::vector<SaveStatus> reports;
  std::optional<Mp4Writer> finished_writer;
  {
    auto recorder = state.recorder.lock();
    if (!recorder->record_requested) return;
    // Nullopt until a frame has been shown, and then no file can start.
    std::optional<PictureSize> shown = state.frame.with([](const std::optional<PreviewFrame>& f) -> std::optional<PictureSize> {
      if (!f) return std::nullopt;
      return saturated(f->width, f->height);
    });
    std::uint8_t rotation = state.rotation.get();

    if (recorder->writer) {
      auto written = recorder->writer->write_sample(access_unit, timestamp_us);
      // A failed write drops the writer and clears the request, so later units are not written
      // until recording is asked again.
      if (!written) {
        recorder->writer.reset();
        recorder->record_requested = false;
        reports.push_back(failed(written.error()));
      } else if (*written == Mp4Writer::Written::Restart) {
        // The writer is taken out under the lock, leaving the recorder with none, so the retry can
        // create the next file.
        finished_writer = std::exchange(recorder->writer, std::nullopt);
      } else {
        return;
      }
    }
    if (!finished_writer) {
      // Only an IDR unit can begin a file; a unit that started from a failure in this call adds
      // none.
      if (reports.empty() && shown && contains_idr(access_unit)) {
        auto writer = Mp4Writer::create(recorder->dir, access_unit, timestamp_us, *shown, rotation, open);
        if (writer) {
          recorder->writer.emplace(std::move(*writer));
        } else {
          recorder->record_requested = false;
          reports.push_back(failed(writer.error()));
        }
      }
    }
  }

  if (finished_writer) {
    // Finished outside the lock, then the same unit may start the next file.
    auto path = std::move(*finished_writer).finish();
    finished_writer.reset();
    set_save_status(state, path ? SaveStatus{SaveStatus::Kind::RecordingSaved, std::move(*path), {}} : failed(path.error()));
    // The retry passes false, so the recursion goes at most one level deep.
    if (may_start_again) record_unit(state, access_unit, timestamp_us, open, false);
    return;
  }
  // Reports go out after the lock is dropped; set_save_status also asks for a repaint.
  for (auto& report : reports) set_save_status(state, std::move(report));
}

}  // namespace

void record_step(SharedState& state, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                 const os::FileOpener& open) {
  record_unit(state, access_unit, timestamp_us, open, true);
}

bool finish_saving(SharedState& state, std::chrono::milliseconds screenshot_wait) {
  // Clearing the request first makes any later record_step return at once. The result is the
  // screenshot wait's result.
  state.recorder.with([](Recorder& r) { r.record_requested = false; });
  stop_recording(state);
  return wait_for_screenshots(state, screenshot_wait);
}

void finish_saving_on_termination(SharedStateHandle state) {
  // The handler owns a copy of the handle, so the state outlives every other owner.
  os::on_termination([state = std::move(state)] { finish_saving(*state, EXIT_SCREENSHOT_WAIT); });
}

}  // namespace orvelle
