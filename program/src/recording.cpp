#include "orvelle/program/recording.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "orvelle/os/signals.h"
#include "orvelle/program/screenshot.h"

namespace orvelle::program {

namespace {

SaveStatus failed(const Error& error) { return SaveStatus{SaveStatus::Kind::Failed, {}, error.message()}; }

os::PictureSize saturated(std::uint32_t width, std::uint32_t height) {
  return {std::min<std::uint32_t>(width, 65535), std::min<std::uint32_t>(height, 65535)};
}

// What the locked part leaves for after the lock: reports, and a writer taken out of the
// recorder to be finished there.
struct LockedOutcome {
  std::vector<SaveStatus> reports;
  std::optional<media::Mp4Writer> to_finish;
  enum class Why { ParameterSets, DiskFull, WriteFailed } why = Why::ParameterSets;
  std::optional<Error> write_error;
};

std::optional<media::Mp4Writer> take_out(Recorder& recorder) {
  if (!recorder.writer) return std::nullopt;
  ++recorder.finishing;
  return std::exchange(recorder.writer, std::nullopt);
}

// The part of the step that runs under the recorder lock.
LockedOutcome record_locked(Recorder& recorder, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                            std::optional<os::PictureSize> shown, std::uint8_t rotation, const os::FileOpener& open) {
  LockedOutcome out;
  if (!recorder.record_requested) return out;
  if (recorder.writer) {
    auto written = recorder.writer->write_sample(access_unit, timestamp_us);
    if (!written) {
      // What reached the file whole is still finished, so it plays up to there.
      recorder.record_requested = false;
      out.to_finish = take_out(recorder);
      out.why = LockedOutcome::Why::WriteFailed;
      out.write_error = std::move(written.error());
    } else if (*written == media::Mp4Writer::Written::Full) {
      recorder.record_requested = false;
      out.to_finish = take_out(recorder);
      out.why = LockedOutcome::Why::DiskFull;
    } else if (*written == media::Mp4Writer::Written::Restart) {
      out.to_finish = take_out(recorder);
    }
    return out;
  }
  if (!shown || !os::is_random_access(access_unit)) return out;
  auto writer = media::Mp4Writer::create(recorder.dir, access_unit, timestamp_us, *shown, rotation, open);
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
  std::optional<os::PictureSize> shown =
      state.frame.with([](const std::optional<PreviewFrame>& f) -> std::optional<os::PictureSize> {
        if (!f) return std::nullopt;
        return saturated(f->width, f->height);
      });
  std::uint8_t rotation = state.rotation.get();
  return record_locked(*recorder, access_unit, timestamp_us, shown, rotation, open);
}

// Runs without the recorder lock: finishing writes the index and waits for the disk, which the
// window, taking that lock every frame, must never wait for.
SaveStatus finish_taken(SharedState& state, LockedOutcome& outcome) {
  auto path = std::move(*outcome.to_finish).finish();
  outcome.to_finish.reset();
  state.recorder.with([](Recorder& r) { --r.finishing; });
  switch (outcome.why) {
    case LockedOutcome::Why::WriteFailed:
      return failed(*outcome.write_error);
    case LockedOutcome::Why::DiskFull:
      if (path) return SaveStatus{SaveStatus::Kind::RecordingSaved, std::move(*path), "the disk is full"};
      return failed(path.error());
    case LockedOutcome::Why::ParameterSets:
      break;
  }
  return path ? SaveStatus{SaveStatus::Kind::RecordingSaved, std::move(*path), {}} : failed(path.error());
}

}  // namespace

void record_step(SharedState& state, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                 const os::FileOpener& open) {
  std::vector<SaveStatus> reports;
  LockedOutcome outcome = record_from_state(state, access_unit, timestamp_us, open);
  std::ranges::move(outcome.reports, std::back_inserter(reports));
  if (outcome.to_finish) {
    bool restart = outcome.why == LockedOutcome::Why::ParameterSets;
    reports.push_back(finish_taken(state, outcome));
    // After a change of parameter sets the same unit may start the next file. A second change
    // within one unit cannot happen: the file just started holds that unit's sets.
    if (restart) {
      outcome = record_from_state(state, access_unit, timestamp_us, open);
      std::ranges::move(outcome.reports, std::back_inserter(reports));
      if (outcome.to_finish) reports.push_back(finish_taken(state, outcome));
    }
  }
  for (auto& report : reports) set_save_status(state, std::move(report));
}

bool finish_saving(SharedState& state, std::chrono::milliseconds screenshot_wait) {
  state.recorder.with([](Recorder& r) { r.record_requested = false; });
  stop_recording(state);
  // A file another thread took out to finish must be complete before the process ends.
  bool finished = wait_for_finished_recordings(state, EXIT_FINISH_WAIT);
  return wait_for_screenshots(state, screenshot_wait) && finished;
}

void finish_saving_on_termination(SharedStateHandle state) {
  os::on_termination([state = std::move(state)] {
    state->terminating.store(true);
    if (state->ui_context.get()) {
      // The window's own exit path finishes the saves and says goodbye on the network.
      state->exit_requested.store(true);
      request_repaint(*state);
      auto deadline = std::chrono::steady_clock::now() + EXIT_PATH_WAIT;
      while (!state->exit_done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without a window, or with one that does not answer, the goodbye goes out and the saves
    // are finished here: phones must not list a PC that is gone.
    if (!state->exit_done.load()) {
      if (auto goodbye = state->goodbye.with([](auto& hook) { return std::exchange(hook, {}); })) goodbye();
    }
    finish_saving(*state, EXIT_SCREENSHOT_WAIT);
  });
}

void wait_for_termination(SharedState& state) {
  if (!state.terminating.load()) return;
  // The signal's own thread ends the process once its waits are over; this bound only
  // catches a hang of that thread.
  auto deadline = std::chrono::steady_clock::now() + EXIT_FINISH_WAIT + EXIT_PATH_WAIT + EXIT_SCREENSHOT_WAIT;
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace orvelle::program
