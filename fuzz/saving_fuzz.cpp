/*
 * Feeds arbitrary bytes to the recording step with files kept in memory, then checks each saved
 * MP4's box layout and reads its sample count. The first five bytes set rotation and preview size;
 * each following record becomes one record_step call at a moving timestamp, and each
 * RecordingSaved status is collected until stop_recording ends the run. Any layout mismatch
 * aborts, which the fuzzer reports.
 */
#include "saving_fuzz.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>

#include "memory_files.h"
#include "orvelle/media/mp4.h"
#include "orvelle/program/recording.h"

namespace orvelle::fuzz {

namespace {

// Reads n bytes big-endian, for instance bytes 01 02 give 258; n must stay within 8.
std::uint64_t be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

void require(bool ok) {
  if (!ok) std::abort();
}

// ftyp, mdat with a 64-bit size that matches, moov to the end of the file.
std::size_t check_layout(const std::vector<std::uint8_t>& f) {
  // The 32-byte ftyp, a 16-byte mdat header (size field 1, then a 64-bit size at offset 40) and a
  // moov header make 56 bytes at least.
  require(f.size() >= 48 + 8);
  require(be(f.data(), 4) == 32 && std::equal(f.begin() + 4, f.begin() + 8, "ftyp"));
  require(be(f.data() + 32, 4) == 1 && std::equal(f.begin() + 36, f.begin() + 40, "mdat"));
  std::uint64_t mdat = be(f.data() + 40, 8);
  // The 64-bit size includes its own 16 header bytes, and a whole moov header must still fit after
  // the mdat.
  require(mdat >= 16 && 32 + mdat + 8 <= f.size());
  const std::uint8_t* moov = f.data() + 32 + mdat;
  require(std::equal(moov + 4, moov + 8, "moov"));
  require(32 + mdat + be(moov, 4) == f.size());
  return static_cast<std::size_t>(mdat);
}

}  // namespace

std::vector<FinishedRecording> record_input(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return {};
  auto files = std::make_shared<testing::MemoryFiles>();
  os::FileOpener open = testing::memory_opener(files);
  program::SharedState state;
  state.rotation.set(data[0]);
  state.frame.set(program::PreviewFrame{
      {}, 1, static_cast<std::uint32_t>(be(data + 1, 2)), static_cast<std::uint32_t>(be(data + 3, 2)), 1, 1});
  state.recorder.with([](program::Recorder& r) { r.dir = std::filesystem::temp_directory_path() / "orvelle-fuzz"; });

  std::vector<std::filesystem::path> saved;
  auto collect = [&] {
    if (auto status = state.save_status.get(); status && status->kind == program::SaveStatus::Kind::RecordingSaved) {
      saved.push_back(status->path);
    }
    state.save_status.set(std::nullopt);
  };
  std::uint64_t time = 0;
  std::size_t at = 5;
  while (at + 4 <= size) {
    std::uint8_t step = data[at];
    // The stated length is clamped to the bytes left after the header, so 100 stated with 10 left
    // gives a 10-byte unit.
    std::size_t length = std::min<std::size_t>(be(data + at + 1, 3), size - at - 4);
    std::span<const std::uint8_t> unit(data + at + 4, length);
    at += 4 + length;
    // 0xFF moves the clock back by up to 1000, stopping at zero; any other value adds value times
    // 1000, so 3 adds 3000.
    time = step == 0xFF ? time - std::min<std::uint64_t>(time, 1000) : time + std::uint64_t{step} * 1000;
    // Failures clear the request; ask again, as a user would.
    state.recorder.with([](program::Recorder& r) { r.record_requested = true; });
    program::record_step(state, unit, time, open);
    collect();
  }
  program::stop_recording(state);
  collect();

  std::vector<FinishedRecording> out;
  for (const auto& path : saved) {
    const auto& bytes = files->files.at(path);
    check_layout(bytes);
    FinishedRecording r{bytes, 0};
    // stsz sample count, found by its type; the layout check above keeps this in bounds.
    for (std::size_t i = 0; i + 16 <= bytes.size(); ++i) {
      if (std::equal(bytes.begin() + i, bytes.begin() + i + 4, "stsz")) {
        // The count sits 12 bytes past the type, after version and flags and the fixed sample
        // size.
        r.samples = be(bytes.data() + i + 12, 4);
        break;
      }
    }
    require(r.samples > 0);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace orvelle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvelle::fuzz::record_input(data, size);
  return 0;
}
