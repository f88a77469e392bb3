#pragma once
// The recording step of a session and the finishing of saves at exit.
#include <chrono>
#include <cstdint>
#include <span>

#include "orvelle/os/file_writer.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::program {

// Runs for every access unit (media/access_units.h: whole, and a key frame with the SPS and
// PPS kept from earlier messages) before it is decoded. While record_requested is set it
// starts a file at the first key frame (an IDR or a recovery point) with SPS and PPS once the
// session shows a picture, appends every later unit, finishes and restarts the file when the
// parameter sets change,
// and clears the request when a file cannot be started or written. A file is finished after
// the writer was taken out and the recorder lock released; a disk that fills up finishes the
// file as far as it got (RecordingSaved with the note "the disk is full"). Results are
// reported with set_save_status once no lock is held.
void record_step(SharedState& state, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us,
                 const os::FileOpener& open = os::create_new_file);

// For exit and termination signals: clears the record request under the recorder lock (so
// no new file starts), finishes an open recording, waits for recordings that other threads
// are finishing, then at most `screenshot_wait` for screenshots still being written. True
// when nothing was left unwritten.
bool finish_saving(SharedState& state, std::chrono::milliseconds screenshot_wait);

inline constexpr std::chrono::milliseconds EXIT_SCREENSHOT_WAIT{3000};
// How long a termination request waits for the window's exit path before finishing itself.
inline constexpr std::chrono::milliseconds EXIT_PATH_WAIT{5000};

// SIGINT, SIGTERM and SIGHUP (and their Windows counterparts) end the program through the
// window's ordinary exit path (exit_requested, answered by exit_done), or, when there is no
// window or it does not answer in time, through the state's goodbye hook and then
// finish_saving. Call once on the main thread, right after creating the state, before other
// threads.
void finish_saving_on_termination(SharedStateHandle state);

// For the main thread once the window has closed: while a termination signal is being served,
// waits for its thread to end the process the way the signal says.
void wait_for_termination(SharedState& state);

}  // namespace orvelle::program
