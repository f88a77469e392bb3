#include "orvelle/program/recording.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "orvelle/os/signals.h"
#include "orvelle/program/screenshot.h"

namespace orvelle {

namespace {

SaveStatus failed(const Error& error) { return SaveStatus{SaveStatus::Kind::Failed, {}, error.message()}; }

os::PictureSize saturated(std::uint32_t width, std::uint32_t height) {
  return {std::min<std::uint32_t>(width, 65535), std::min<std::uint32_t>(height, 65535)};
}

SaveStatus finished(Result<std::filesystem::path> path) {
  return path ? SaveStatus{SaveStatus::Kind::RecordingSaved, std::move(*path), {}} : failed(path.error());
}

struct LockedOutcome {
  std::vector<SaveStatus> reports;
  std::optional<Mp4Writer> to_finish;  // closed by a parameter-set change; finish, then run again
};

// The part of the step that runs under the recorder lock.
LockedOutcome record_locked(Recorder& recorder, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                            std::optional<os::PictureSize> shown, std::uint8_t rotation, const os::FileOpener& open) {
  LockedOutcome out;
  if (!recorder.record_requested) return out;
  if (recorder.writer) {
    auto written = recorder.writer->write_sample(access_unit, timestamp_us);
    if (!written) {
      recorder.writer.reset();  // flushed and closed, without an index
      recorder.record_requested = false;
      out.reports.push_back(failed(written.error()));
    } else if (*written == Mp4Writer::Written::Restart) {
      out.to_finish = std::exchange(recorder.writer, std::nullopt);
    }
    return out;
  }
  if (!shown || !os::contains_idr(access_unit)) return out;
  auto writer = Mp4Writer::create(recorder.dir, access_unit, timestamp_us, *shown, rotation, open);
  if (writer) {
    recorder.writer.emplace(std::move(*writer));
  } else {
    recorder.record_requested = false;
    out.reports.push_back(failed(writer.error()));
  }
  return out;
}

LockedOutcome record_from_state(SharedState& state, std::span<const std::uint8_t> access_unit,
                                std::uint64_t timestamp_us, const os::FileOpener& open) {
  auto recorder = state.recorder.lock();
  if (!recorder->record_requested) return {};
  std::optional<os::PictureSize> shown = state.frame.with([](const std::optional<PreviewFrame>& f) -> std::optional<os::PictureSize> {
    if (!f) return std::nullopt;
    return saturated(f->width, f->height);
  });
  std::uint8_t rotation = state.rotation.get();
  return record_locked(*recorder, access_unit, timestamp_us, shown, rotation, open);
}

}  // namespace

void record_step(SharedState& state, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                 const os::FileOpener& open) {
  LockedOutcome outcome = record_from_state(state, access_unit, timestamp_us, open);
  if (outcome.to_finish) {
    // Finished outside the lock; then the same unit may start the next file.
    set_save_status(state, finished(std::move(*outcome.to_finish).finish()));
    outcome = record_from_state(state, access_unit, timestamp_us, open);
    // A second change within one unit cannot happen: the file just started holds its sets.
    if (outcome.to_finish) outcome.reports.push_back(finished(std::move(*outcome.to_finish).finish()));
  }
  for (auto& report : outcome.reports) set_save_status(state, std::move(report));
}

std::vector<SaveStatus> record_with_lock_held(Recorder& recorder, std::span<const std::uint8_t> access_unit,
                                              std::uint64_t timestamp_us, std::uint32_t shown_width,
                                              std::uint32_t shown_height, std::uint8_t rotation,
                                              const os::FileOpener& open) {
  std::optional<os::PictureSize> shown;
  if (shown_width != 0 || shown_height != 0) shown = saturated(shown_width, shown_height);
  LockedOutcome outcome = record_locked(recorder, access_unit, timestamp_us, shown, rotation, open);
  if (!outcome.to_finish) return std::move(outcome.reports);
  std::vector<SaveStatus> reports{finished(std::move(*outcome.to_finish).finish())};
  outcome = record_locked(recorder, access_unit, timestamp_us, shown, rotation, open);
  if (outcome.to_finish) reports.push_back(finished(std::move(*outcome.to_finish).finish()));
  for (auto& report : outcome.reports) reports.push_back(std::move(report));
  return reports;
}

bool finish_saving(SharedState& state, std::chrono::milliseconds screenshot_wait) {
  state.recorder.with([](Recorder& r) { r.record_requested = false; });
  stop_recording(state);
  return wait_for_screenshots(state, screenshot_wait);
}

void finish_saving_on_termination(SharedStateHandle state) {
  os::on_termination([state = std::move(state)] { finish_saving(*state, EXIT_SCREENSHOT_WAIT); });
}

}  // namespace orvelle
