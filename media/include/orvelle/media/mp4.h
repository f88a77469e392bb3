#pragma once
// H.264 Annex-B access units copied, without re-encoding, into an MP4 file: ftyp, an mdat
// with a 64-bit size, the samples, and a moov index written by finish(). One sample per
// access unit and per chunk, 64-bit chunk offsets; pictures shown in another order than they
// are decoded in (B-frames) get composition offsets from their picture order counts, and an
// edit list that starts the presentation at the first picture.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/file_writer.h"
#include "orvelle/os/h264_bitstream.h"

namespace orvelle::media {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint32_t MOVIE_TIMESCALE = 1000;
inline constexpr std::uint32_t MEDIA_TIMESCALE = 90000;
inline constexpr std::uint32_t LONE_SAMPLE_DURATION = 3000;  // 1/30 s at 90 kHz
inline constexpr std::size_t WRITE_BUFFER_SIZE = 8192;

// Room kept reserved on the disk ahead of the data: the index of the samples so far and the
// next unit always fit, and a step of this size keeps the reservations few.
inline constexpr std::uint64_t RESERVE_STEP = 4 * 1024 * 1024;

// How often a recording looks whether its file is still there (os::FileSink::check_present):
// once every this many samples, about a second of a phone's stream.
inline constexpr std::size_t PRESENCE_CHECK_SAMPLES = 30;

class Mp4Writer {
 public:
  // Full: the disk has no room for this unit (nothing written); the recording so far can
  // still be finished, because room for its index was kept reserved.
  enum class Written { Done, Restart, Full };

  // Starts "<folder>/Orvelle <local time>.mp4" (never replacing a file) at a key frame (an IDR
  // or a recovery point, os::is_random_access) that carries SPS and PPS, and writes it as the
  // first sample. The track size comes from that SPS; `fallback_size` (the decoded size) is
  // used when the SPS cannot be read.
  static Result<Mp4Writer> create(const std::filesystem::path& folder, ByteView access_unit, std::uint64_t timestamp_us,
                                  os::PictureSize fallback_size, std::uint8_t rotation, const os::FileOpener& open);

  Mp4Writer(Mp4Writer&&) noexcept;
  Mp4Writer& operator=(Mp4Writer&&) noexcept;
  // Dropping an unfinished writer flushes its buffer and closes the file, without moov.
  ~Mp4Writer();

  // Appends one whole access unit as one sample; a unit without a slice adds none. Decode
  // times follow the time stamps in their order, whatever order they came in. Restart (nothing
  // written): the unit carries an SPS or PPS other than the recording's. After an error the
  // writer accepts nothing more; a file found deleted (checked every PRESENCE_CHECK_SAMPLES
  // samples) is such an error, of kind ErrorKind::NotFound.
  Result<Written> write_sample(ByteView access_unit, std::uint64_t timestamp_us);

  // Writes moov and the mdat size, releases the reserved room, flushes to disk and closes;
  // returns the file's path. After a failed write the index covers the samples that reached
  // the file whole, so the file still plays up to its last whole picture. A file found deleted
  // is only closed.
  Result<std::filesystem::path> finish() &&;

  const std::filesystem::path& path() const { return path_; }
  std::size_t sample_count() const { return sample_sizes_.size(); }
  // The latest sample time, in microseconds since the first sample (the recording's length).
  std::uint64_t last_sample_time_us() const { return latest_time_us_; }
  os::PictureSize size() const { return {width_, height_}; }

 private:
  Mp4Writer() = default;
  Result<> buffered_write(ByteView bytes);
  Result<> flush_buffer();
  Result<bool> keep_room_for(std::uint64_t payload_size);
  void forget_samples_not_on_disk();
  // Where the unit's picture comes in presentation order; none when that cannot be read.
  std::optional<std::pair<std::uint32_t, std::int64_t>> presentation_key(const std::vector<ByteView>& units);
  std::vector<std::uint8_t> build_moov() const;

  std::unique_ptr<os::FileSink> file_;
  std::vector<std::uint8_t> buffer_;
  bool broken_ = false;
  std::optional<Error> gone_;  // why the file is no longer there
  std::size_t samples_since_check_ = 0;
  std::filesystem::path path_;
  std::vector<std::uint8_t> sps_;
  std::vector<std::uint8_t> pps_;
  std::vector<std::uint64_t> sample_times_;  // in arrival order, microseconds since the first
  std::uint64_t latest_time_us_ = 0;
  // Per sample: the IDR period it belongs to and its picture order count in it.
  std::vector<std::pair<std::uint32_t, std::int64_t>> presentation_keys_;
  bool presentation_known_ = true;
  std::optional<os::SequenceParameters> sequence_;  // of sps_, for the slice headers
  std::uint32_t idr_periods_ = 0;
  bool poc_started_ = false;
  std::int64_t prev_poc_msb_ = 0;  // of the last reference picture
  std::uint32_t prev_poc_lsb_ = 0;
  std::vector<std::uint32_t> sample_sizes_;
  std::vector<std::uint64_t> chunk_offsets_;
  std::vector<std::uint32_t> sync_samples_;
  std::uint64_t mdat_start_ = 32;
  std::uint64_t data_end_ = 48;
  std::uint64_t written_end_ = 0;   // bytes that reached the file, in order
  std::uint64_t reserved_end_ = 0;  // room reserved on the disk up to this offset
  bool can_reserve_ = true;
  std::uint64_t first_ts_ = 0;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::uint8_t rotation_ = 0;
};

// Per-sample durations at MEDIA_TIMESCALE for strictly increasing times in microseconds,
// saturated, never 0; a lone sample lasts LONE_SAMPLE_DURATION.
std::vector<std::uint32_t> sample_durations(std::span<const std::uint64_t> times_us);

// Per-sample composition offsets at MEDIA_TIMESCALE: the sample that is k-th in presentation
// (ranks[i] == k) is presented at the decode time of the k-th sample, all moved by as much as
// makes no offset negative; the smallest offset is 0. Empty when every rank is the sample's
// own index (nothing is reordered).
std::vector<std::uint32_t> composition_offsets(std::span<const std::uint32_t> durations,
                                               std::span<const std::size_t> ranks);

}  // namespace orvelle::media
