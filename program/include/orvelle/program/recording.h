#pragma once
// The recording step of a session and the finishing of saves at exit.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "orvelle/os/file_writer.h"
#include "orvelle/program/shared_state.h"

namespace orvelle {

// Runs for every video message before it is decoded. While record_requested is set it
// starts a file at the first key frame with SPS and PPS once the session shows a picture,
// appends every later unit, finishes and restarts the file when the parameter sets change,
// and clears the request when a file cannot be started or written. Results are reported
// with set_save_status after the recorder lock is released.
void record_step(SharedState& state, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                 const os::FileOpener& open = os::create_new_file);

// The same step for a caller that already holds the recorder lock and has read the shown
// picture's size (0 x 0: none) and the rotation. Returns the results to report once the lock
// is released. A file closed by a parameter-set change is finished before it returns, under
// the caller's lock; record_step finishes it outside the lock.
std::vector<SaveStatus> record_with_lock_held(Recorder& recorder, std::span<const std::uint8_t> access_unit,
                                              std::uint64_t timestamp_us, std::uint32_t shown_width,
                                              std::uint32_t shown_height, std::uint8_t rotation,
                                              const os::FileOpener& open = os::create_new_file);

// For exit and termination signals: clears the record request under the recorder lock (so
// no new file starts), finishes an open recording, then waits at most `screenshot_wait`
// for screenshots still being written. True when nothing was left unwritten.
bool finish_saving(SharedState& state, std::chrono::milliseconds screenshot_wait);

inline constexpr std::chrono::milliseconds EXIT_SCREENSHOT_WAIT{3000};

// SIGINT and SIGTERM (and their Windows counterparts) run finish_saving before the process
// ends. Call once on the main thread, right after creating the state, before other threads.
void finish_saving_on_termination(SharedStateHandle state);

}  // namespace orvelle
