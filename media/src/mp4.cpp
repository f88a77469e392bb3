#include "orvelle/media/mp4.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>
#include <limits>

#include "orvelle/os/files.h"
#include "orvelle/utf8.h"
#include "orvelle/media/unique_file.h"

namespace orvelle::media {

// [SECTION] Durations

std::vector<std::uint32_t> sample_durations(std::span<const std::uint64_t> times_us) {
  std::vector<std::uint32_t> out;
  if (times_us.empty()) return out;
  if (times_us.size() == 1) return {LONE_SAMPLE_DURATION};
  out.reserve(times_us.size());
  for (std::size_t i = 0; i + 1 < times_us.size(); ++i) {
    unsigned __int128 gap = times_us[i + 1] > times_us[i] ? times_us[i + 1] - times_us[i] : 0;
    unsigned __int128 d = gap * MEDIA_TIMESCALE / 1'000'000;
    d = std::min<unsigned __int128>(d, std::numeric_limits<std::uint32_t>::max());
    out.push_back(std::max<std::uint32_t>(static_cast<std::uint32_t>(d), 1));
  }
  out.push_back(out.back());
  return out;
}

std::vector<std::uint32_t> composition_offsets(std::span<const std::uint32_t> durations,
                                               std::span<const std::size_t> ranks) {
  bool reordered = false;
  for (std::size_t i = 0; i < ranks.size(); ++i) reordered |= ranks[i] != i;
  if (!reordered || ranks.size() != durations.size()) return {};
  std::vector<std::uint64_t> decode_times(durations.size());
  for (std::size_t i = 1; i < durations.size(); ++i) decode_times[i] = decode_times[i - 1] + durations[i - 1];
  // A picture shown before it is decoded cannot be: all are moved back by the largest lead.
  std::uint64_t shift = 0;
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    std::uint64_t shown = decode_times[ranks[i]];
    if (decode_times[i] > shown) shift = std::max(shift, decode_times[i] - shown);
  }
  std::vector<std::uint32_t> offsets;
  offsets.reserve(ranks.size());
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    std::uint64_t offset = decode_times[ranks[i]] + shift - decode_times[i];
    offsets.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, std::numeric_limits<std::uint32_t>::max())));
  }
  return offsets;
}

// [SECTION] Boxes

namespace {

class BoxBuilder {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
  }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  void tag(const char (&four)[5]) { out_.insert(out_.end(), four, four + 4); }
  void bytes(ByteView b) { out_.insert(out_.end(), b.begin(), b.end()); }

  std::size_t open(const char (&type)[5]) {
    std::size_t at = out_.size();
    u32(0);
    tag(type);
    return at;
  }
  std::size_t open_full(const char (&type)[5], std::uint8_t version, std::uint32_t flags) {
    std::size_t at = open(type);
    u8(version);
    u8(static_cast<std::uint8_t>(flags >> 16));
    u16(static_cast<std::uint16_t>(flags));
    return at;
  }
  void close(std::size_t at) {
    std::uint64_t size = out_.size() - at;
    std::uint32_t s = static_cast<std::uint32_t>(size);
    out_[at] = static_cast<std::uint8_t>(s >> 24);
    out_[at + 1] = static_cast<std::uint8_t>(s >> 16);
    out_[at + 2] = static_cast<std::uint8_t>(s >> 8);
    out_[at + 3] = static_cast<std::uint8_t>(s);
  }

  std::vector<std::uint8_t>& data() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

constexpr std::uint32_t FIXED_ONE = 0x00010000;
constexpr std::uint32_t FIXED_MINUS_ONE = 0xFFFF0000;
constexpr std::uint32_t FIXED_W_ONE = 0x40000000;

std::array<std::uint32_t, 9> rotation_matrix(std::uint8_t rotation, std::uint16_t width, std::uint16_t height) {
  std::uint32_t w = std::uint32_t{width} << 16;
  std::uint32_t h = std::uint32_t{height} << 16;
  switch (rotation & 3) {
    case 1: return {0, FIXED_ONE, 0, FIXED_MINUS_ONE, 0, 0, h, 0, FIXED_W_ONE};
    case 2: return {FIXED_MINUS_ONE, 0, 0, 0, FIXED_MINUS_ONE, 0, w, h, FIXED_W_ONE};
    case 3: return {0, FIXED_MINUS_ONE, 0, FIXED_ONE, 0, 0, 0, w, FIXED_W_ONE};
    default: return {FIXED_ONE, 0, 0, 0, FIXED_ONE, 0, 0, 0, FIXED_W_ONE};
  }
}

void matrix(BoxBuilder& b, const std::array<std::uint32_t, 9>& m) {
  for (std::uint32_t v : m) b.u32(v);
}

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

void write_ftyp_and_mdat_header(BoxBuilder& b) {
  std::size_t ftyp = b.open("ftyp");
  b.tag("isom");
  b.u32(0x200);
  b.tag("isom");
  b.tag("iso2");
  b.tag("avc1");
  b.tag("mp41");
  b.close(ftyp);
  b.u32(1);
  b.tag("mdat");
  b.u64(0);
}

}  // namespace

namespace {

// The arrival times in order, each later than the one before: the decode times.
std::vector<std::uint64_t> decode_times(std::vector<std::uint64_t> times) {
  std::sort(times.begin(), times.end());
  for (std::size_t i = 1; i < times.size(); ++i) times[i] = std::max(times[i], times[i - 1] + 1);
  return times;
}

// Each sample's place in presentation order.
std::vector<std::size_t> presentation_ranks(const std::vector<std::pair<std::uint32_t, std::int64_t>>& keys) {
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::size_t> ranks(keys.size());
  for (std::size_t k = 0; k < order.size(); ++k) ranks[order[k]] = k;
  return ranks;
}

}  // namespace

std::vector<std::uint8_t> Mp4Writer::build_moov() const {
  std::vector<std::uint32_t> durations = sample_durations(decode_times(sample_times_));
  std::vector<std::uint32_t> offsets;
  if (presentation_known_) offsets = composition_offsets(durations, presentation_ranks(presentation_keys_));
  std::uint64_t total = 0;  // D, at MEDIA_TIMESCALE
  for (std::uint32_t d : durations) total = total > UINT64_MAX - d ? UINT64_MAX : total + d;
  std::uint64_t movie_duration =
      static_cast<std::uint64_t>(static_cast<unsigned __int128>(total) * MOVIE_TIMESCALE / MEDIA_TIMESCALE);
  // Version-1 headers only when a 32-bit duration cannot hold the value.
  const std::uint8_t movie_version = movie_duration > U32_MAX ? 1 : 0;
  const std::uint8_t media_version = total > U32_MAX ? 1 : 0;

  BoxBuilder b;
  std::size_t moov = b.open("moov");

  std::size_t mvhd = b.open_full("mvhd", movie_version, 0);
  if (movie_version == 1) {
    b.u64(0);
    b.u64(0);
    b.u32(MOVIE_TIMESCALE);
    b.u64(movie_duration);
  } else {
    b.u32(0);
    b.u32(0);
    b.u32(MOVIE_TIMESCALE);
    b.u32(static_cast<std::uint32_t>(movie_duration));
  }
  b.u32(0x00010000);
  b.u16(0x0100);
  b.zeros(10);
  matrix(b, rotation_matrix(0, width_, height_));
  b.zeros(24);
  b.u32(2);
  b.close(mvhd);

  std::size_t trak = b.open("trak");
  std::size_t tkhd = b.open_full("tkhd", movie_version, 3);
  if (movie_version == 1) {
    b.u64(0);
    b.u64(0);
    b.u32(1);
    b.u32(0);
    b.u64(movie_duration);
  } else {
    b.u32(0);
    b.u32(0);
    b.u32(1);
    b.u32(0);
    b.u32(static_cast<std::uint32_t>(movie_duration));
  }
  b.zeros(8);
  b.u16(0);
  b.u16(0);
  b.u16(0);
  b.u16(0);
  matrix(b, rotation_matrix(rotation_, width_, height_));
  b.u32(std::uint32_t{width_} << 16);
  b.u32(std::uint32_t{height_} << 16);
  b.close(tkhd);

  if (!offsets.empty()) {
    // The presentation starts with the first picture shown, which the offsets put later than
    // the first decode time; without this a player shows nothing for that long.
    std::uint64_t start = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t decode_time = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      start = std::min(start, decode_time + offsets[i]);
      decode_time += durations[i];
    }
    std::size_t edts = b.open("edts");
    std::size_t elst = b.open_full("elst", movie_version, 0);
    b.u32(1);
    if (movie_version == 1) {
      b.u64(movie_duration);
      b.u64(start);
    } else {
      b.u32(static_cast<std::uint32_t>(movie_duration));
      b.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(start, U32_MAX)));
    }
    b.u16(1);  // rate 1.0
    b.u16(0);
    b.close(elst);
    b.close(edts);
  }

  std::size_t mdia = b.open("mdia");
  std::size_t mdhd = b.open_full("mdhd", media_version, 0);
  if (media_version == 1) {
    b.u64(0);
    b.u64(0);
    b.u32(MEDIA_TIMESCALE);
    b.u64(total);
  } else {
    b.u32(0);
    b.u32(0);
    b.u32(MEDIA_TIMESCALE);
    b.u32(static_cast<std::uint32_t>(total));
  }
  b.u16(0x55C4);
  b.u16(0);
  b.close(mdhd);

  std::size_t hdlr = b.open_full("hdlr", 0, 0);
  b.u32(0);
  b.tag("vide");
  b.zeros(12);
  const char name[] = "VideoHandler";
  b.bytes(ByteView(reinterpret_cast<const std::uint8_t*>(name), sizeof name));  // with its zero byte
  b.close(hdlr);

  std::size_t minf = b.open("minf");
  std::size_t vmhd = b.open_full("vmhd", 0, 1);
  b.zeros(8);
  b.close(vmhd);
  std::size_t dinf = b.open("dinf");
  std::size_t dref = b.open_full("dref", 0, 0);
  b.u32(1);
  std::size_t url = b.open_full("url ", 0, 1);
  b.close(url);
  b.close(dref);
  b.close(dinf);

  std::size_t stbl = b.open("stbl");
  std::size_t stsd = b.open_full("stsd", 0, 0);
  b.u32(1);
  std::size_t avc1 = b.open("avc1");
  b.zeros(6);
  b.u16(1);
  b.zeros(16);
  b.u16(width_);
  b.u16(height_);
  b.u32(0x00480000);
  b.u32(0x00480000);
  b.u32(0);
  b.u16(1);
  b.zeros(32);
  b.u16(0x0018);
  b.u16(0xFFFF);
  std::size_t avcc = b.open("avcC");
  b.u8(1);
  b.u8(sps_[1]);
  b.u8(sps_[2]);
  b.u8(sps_[3]);
  b.u8(0xFF);
  b.u8(0xE1);
  b.u16(static_cast<std::uint16_t>(sps_.size()));
  b.bytes(sps_);
  b.u8(1);
  b.u16(static_cast<std::uint16_t>(pps_.size()));
  b.bytes(pps_);
  b.close(avcc);
  b.close(avc1);
  b.close(stsd);

  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // {count, delta}
  for (std::uint32_t d : durations) {
    if (!runs.empty() && runs.back().second == d) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, d);
    }
  }
  std::size_t stts = b.open_full("stts", 0, 0);
  b.u32(static_cast<std::uint32_t>(runs.size()));
  for (auto [count, delta] : runs) {
    b.u32(count);
    b.u32(delta);
  }
  b.close(stts);

  if (!offsets.empty()) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> offset_runs;  // {count, offset}
    for (std::uint32_t o : offsets) {
      if (!offset_runs.empty() && offset_runs.back().second == o) {
        ++offset_runs.back().first;
      } else {
        offset_runs.emplace_back(1, o);
      }
    }
    std::size_t ctts = b.open_full("ctts", 0, 0);
    b.u32(static_cast<std::uint32_t>(offset_runs.size()));
    for (auto [count, offset] : offset_runs) {
      b.u32(count);
      b.u32(offset);
    }
    b.close(ctts);
  }

  std::size_t stss = b.open_full("stss", 0, 0);
  b.u32(static_cast<std::uint32_t>(sync_samples_.size()));
  for (std::uint32_t s : sync_samples_) b.u32(s);
  b.close(stss);

  std::size_t stsc = b.open_full("stsc", 0, 0);
  b.u32(1);
  b.u32(1);
  b.u32(1);
  b.u32(1);
  b.close(stsc);

  std::size_t stsz = b.open_full("stsz", 0, 0);
  b.u32(0);
  b.u32(static_cast<std::uint32_t>(sample_sizes_.size()));
  for (std::uint32_t s : sample_sizes_) b.u32(s);
  b.close(stsz);

  std::size_t co64 = b.open_full("co64", 0, 0);
  b.u32(static_cast<std::uint32_t>(chunk_offsets_.size()));
  for (std::uint64_t o : chunk_offsets_) b.u64(o);
  b.close(co64);

  b.close(stbl);
  b.close(minf);
  b.close(mdia);
  b.close(trak);
  b.close(moov);
  return std::move(b.data());
}

// [SECTION] Writer

Mp4Writer::Mp4Writer(Mp4Writer&&) noexcept = default;
Mp4Writer& Mp4Writer::operator=(Mp4Writer&& other) noexcept {
  if (this != &other) {
    this->~Mp4Writer();
    new (this) Mp4Writer(std::move(other));
  }
  return *this;
}

Mp4Writer::~Mp4Writer() {
  if (!file_) return;
  // A writer dropped without finish() has no one to tell; finish() is what reports.
  if (!broken_) (void)flush_buffer();
  (void)file_->close();
}

Result<> Mp4Writer::flush_buffer() {
  if (buffer_.empty()) return {};
  auto written = file_->write(buffer_);
  if (written) written_end_ += buffer_.size();
  buffer_.clear();
  if (!written) broken_ = true;
  return written;
}

Result<> Mp4Writer::buffered_write(ByteView bytes) {
  if (buffer_.size() + bytes.size() > WRITE_BUFFER_SIZE) {
    if (auto flushed = flush_buffer(); !flushed) return flushed;
  }
  if (bytes.size() >= WRITE_BUFFER_SIZE) {
    auto written = file_->write(bytes);
    if (written) written_end_ += bytes.size();
    if (!written) broken_ = true;
    return written;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

namespace {

// The largest moov for `samples` samples: the fixed boxes (version-1 headers and the edit list
// counted) with the parameter sets, and per sample at most one stts run, one ctts run, one
// stss entry, its size and its offset.
std::uint64_t moov_bound(std::size_t samples, std::size_t parameter_set_bytes) {
  constexpr std::uint64_t FIXED_BOXES = 1024;
  constexpr std::uint64_t PER_SAMPLE = 8 + 8 + 4 + 4 + 8;
  return FIXED_BOXES + parameter_set_bytes + PER_SAMPLE * samples;
}

}  // namespace

// False when the disk has no room for the payload and the index that would follow it. The
// room is reserved ahead, so the index of what was written always fits: a full disk ends the
// recording with a playable file instead of one without its index.
Result<bool> Mp4Writer::keep_room_for(std::uint64_t payload_size) {
  if (!can_reserve_) return true;
  std::uint64_t needed = data_end_ + payload_size + moov_bound(sample_sizes_.size() + 1, sps_.size() + pps_.size());
  if (needed <= reserved_end_) return true;
  auto reserved = file_->reserve(reserved_end_, needed + RESERVE_STEP - reserved_end_);
  if (reserved) {
    reserved_end_ = needed + RESERVE_STEP;
    return true;
  }
  if (reserved.error().kind() == ErrorKind::StorageFull) {
    // Less than a step left: take what this unit needs.
    reserved = file_->reserve(reserved_end_, needed - reserved_end_);
    if (reserved) {
      reserved_end_ = needed;
      return true;
    }
  }
  if (reserved.error().kind() == ErrorKind::StorageFull) return false;
  // A file system that cannot reserve: write on without, as far as the disk goes.
  can_reserve_ = false;
  return true;
}

void Mp4Writer::forget_samples_not_on_disk() {
  std::size_t kept = 0;
  while (kept < sample_sizes_.size() && chunk_offsets_[kept] + sample_sizes_[kept] <= written_end_) ++kept;
  sample_sizes_.resize(kept);
  sample_times_.resize(kept);
  presentation_keys_.resize(kept);
  chunk_offsets_.resize(kept);
  latest_time_us_ = kept == 0 ? 0 : *std::max_element(sample_times_.begin(), sample_times_.end());
  while (!sync_samples_.empty() && sync_samples_.back() > kept) sync_samples_.pop_back();
  data_end_ = kept == 0 ? mdat_start_ + 16 : chunk_offsets_.back() + sample_sizes_.back();
}

Result<Mp4Writer> Mp4Writer::create(const std::filesystem::path& folder, ByteView access_unit,
                                    std::uint64_t timestamp_us, os::PictureSize fallback_size, std::uint8_t rotation,
                                    const os::FileOpener& open) {
  auto sets = os::find_parameter_sets(access_unit);
  if (!sets || !os::is_random_access(access_unit)) return fail("a recording starts at a keyframe with SPS and PPS");
  if (auto made = os::create_folders(folder); !made) return std::unexpected(std::move(made.error()));
  auto created = create_unique_file(folder, fmt::format("Orvelle {}", local_timestamp()), ".mp4", open);
  if (!created) return std::unexpected(std::move(created.error()));

  // A file started after a rotation must get the new picture size, not the size of the
  // picture decoded before it, so the SPS that starts the file decides.
  std::optional<os::SequenceParameters> sequence = os::read_sps(sets->sps);
  os::PictureSize size = sequence ? sequence->size : fallback_size;

  Mp4Writer writer;
  writer.file_ = std::move(created->sink);
  writer.path_ = std::move(created->path);
  writer.buffer_.reserve(WRITE_BUFFER_SIZE);
  writer.sps_ = std::move(sets->sps);
  writer.pps_ = std::move(sets->pps);
  writer.sequence_ = sequence;
  writer.first_ts_ = timestamp_us;
  writer.width_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(size.width, 65535));
  writer.height_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(size.height, 65535));
  writer.rotation_ = rotation & 3;

  // A file that cannot take its first sample holds nothing worth keeping.
  auto discarded = [&writer](Error error) -> Result<Mp4Writer> {
    writer.broken_ = true;
    (void)writer.file_->discard();  // the error that stopped the file is the one to report
    writer.file_.reset();
    return std::unexpected(std::move(error));
  };
  BoxBuilder header;
  write_ftyp_and_mdat_header(header);
  if (auto written = writer.buffered_write(header.data()); !written) return discarded(std::move(written.error()));
  auto first = writer.write_sample(access_unit, timestamp_us);
  if (!first) return discarded(std::move(first.error()));
  if (*first == Written::Full) {
    return discarded(
        Error(fmt::format("create {}: the disk is full", path_to_utf8(writer.path_)), ErrorKind::StorageFull));
  }
  return writer;
}

Result<Mp4Writer::Written> Mp4Writer::write_sample(ByteView access_unit, std::uint64_t timestamp_us) {
  if (broken_ || !file_) return fail(fmt::format("write {}: the recording failed earlier", path_to_utf8(path_)));
  // A folder deleted during a recording leaves the open file writable, so nothing else would
  // notice; the disk space stays taken until the file is closed.
  if (++samples_since_check_ >= PRESENCE_CHECK_SAMPLES) {
    samples_since_check_ = 0;
    if (auto present = file_->check_present(); !present) {
      broken_ = true;
      gone_ = present.error();
      return std::unexpected(std::move(present.error()));
    }
  }
  auto units = os::split_annex_b(access_unit);
  if (auto sets = os::parameter_sets_of(units); sets && (sets->sps != sps_ || sets->pps != pps_)) {
    // A new PPS alone also restarts: kept under the old avcC every later frame would decode wrongly.
    return Written::Restart;
  }

  bool has_slice = std::any_of(units.begin(), units.end(), [](ByteView u) { return os::is_slice(os::nal_type(u)); });
  if (!has_slice) return Written::Done;
  std::vector<std::uint8_t> payload;
  payload.reserve(access_unit.size() + 16);
  for (ByteView unit : units) {
    std::uint8_t type = os::nal_type(unit);
    if (type == os::NAL_SPS || type == os::NAL_PPS || type == os::NAL_AUD) continue;
    auto len = static_cast<std::uint32_t>(unit.size());
    payload.insert(payload.end(), {static_cast<std::uint8_t>(len >> 24), static_cast<std::uint8_t>(len >> 16),
                                   static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
    payload.insert(payload.end(), unit.begin(), unit.end());
  }
  if (payload.size() > U32_MAX) return fail(fmt::format("write {}: access unit too large", path_to_utf8(path_)));

  auto room = keep_room_for(payload.size());
  if (!room) return std::unexpected(std::move(room.error()));
  if (!*room) return Written::Full;
  if (auto written = buffered_write(payload); !written) return std::unexpected(std::move(written.error()));

  if (os::is_random_access(units)) sync_samples_.push_back(static_cast<std::uint32_t>(sample_sizes_.size() + 1));
  std::uint64_t s = timestamp_us >= first_ts_ ? timestamp_us - first_ts_ : 0;
  latest_time_us_ = std::max(latest_time_us_, s);
  sample_times_.push_back(s);
  auto key = presentation_key(units);
  presentation_known_ = presentation_known_ && key.has_value();
  presentation_keys_.push_back(key.value_or(std::pair<std::uint32_t, std::int64_t>{}));
  sample_sizes_.push_back(static_cast<std::uint32_t>(payload.size()));
  chunk_offsets_.push_back(data_end_);
  data_end_ += payload.size();
  return Written::Done;
}

// The picture order count of H.264 8.2.1.1 (type 0): its low bits are in each slice header,
// its high bits follow from the last reference picture's. Within one IDR period it orders the
// pictures as they are shown.
std::optional<std::pair<std::uint32_t, std::int64_t>> Mp4Writer::presentation_key(const std::vector<ByteView>& units) {
  if (!sequence_) return std::nullopt;
  // Without type 0 the pictures are shown in decode order, or (type 1, which no phone encoder
  // uses) in an order this writer does not work out.
  if (sequence_->poc_type == 2) return std::pair<std::uint32_t, std::int64_t>{0, std::int64_t(sample_sizes_.size())};
  if (sequence_->poc_type != 0) return std::nullopt;
  auto slice = std::find_if(units.begin(), units.end(), [](ByteView u) { return os::is_slice(os::nal_type(u)); });
  if (slice == units.end()) return std::nullopt;
  auto header = os::read_slice_header(*slice, *sequence_);
  if (!header) return std::nullopt;
  const std::int64_t max_lsb = std::int64_t{1} << sequence_->log2_max_poc_lsb;
  if (header->idr) {
    ++idr_periods_;
    prev_poc_msb_ = 0;
    prev_poc_lsb_ = 0;
  } else if (!poc_started_) {
    // A recording that starts at a recovery point: only the order from here on matters.
    prev_poc_msb_ = 0;
    prev_poc_lsb_ = header->poc_lsb;
  }
  poc_started_ = true;
  const std::int64_t lsb = header->poc_lsb, prev_lsb = prev_poc_lsb_;
  std::int64_t msb = prev_poc_msb_;
  if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
    msb += max_lsb;
  } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
    msb -= max_lsb;
  }
  if (header->reference) {
    prev_poc_msb_ = msb;
    prev_poc_lsb_ = header->poc_lsb;
  }
  return std::pair{idr_periods_, msb + lsb};
}

Result<std::filesystem::path> Mp4Writer::finish() && {
  // Whatever happens below, the file is closed when this writer goes out of scope.
  Mp4Writer self = std::move(*this);
  if (!self.file_) return fail(fmt::format("finish {}: the recording failed earlier", path_to_utf8(self.path_)));
  if (self.gone_) {
    (void)self.file_->close();
    self.file_.reset();
    return std::unexpected(std::move(*self.gone_));
  }
  if (!self.broken_) (void)self.flush_buffer();  // a failed flush marks the writer broken, handled below
  self.buffer_.clear();
  // After a failed write, the index covers only the samples that reached the file whole.
  if (self.broken_) self.forget_samples_not_on_disk();
  self.broken_ = true;  // the buffer is out; the destructor must not write again
  if (self.sample_sizes_.empty() || self.written_end_ < self.mdat_start_ + 16)
    return fail(fmt::format("finish {}: the recording failed earlier", path_to_utf8(self.path_)));
  std::vector<std::uint8_t> moov = self.build_moov();
  if (auto w = self.file_->seek(self.data_end_); !w) return std::unexpected(std::move(w.error()));
  if (auto w = self.file_->write(moov); !w) return std::unexpected(std::move(w.error()));
  if (auto w = self.file_->seek(self.mdat_start_ + 8); !w) return std::unexpected(std::move(w.error()));
  BoxBuilder size;
  size.u64(self.data_end_ - self.mdat_start_);
  if (auto w = self.file_->write(size.data()); !w) return std::unexpected(std::move(w.error()));
  // Gives back the reserved room, and cuts what a failed write left behind the last sample.
  if (auto cut = self.file_->truncate(self.data_end_ + moov.size());
      !cut && cut.error().kind() != ErrorKind::Unsupported && self.written_end_ > self.data_end_)
    return std::unexpected(std::move(cut.error()));
  if (auto w = self.file_->flush(); !w) return std::unexpected(std::move(w.error()));
  auto closed = self.file_->close();
  self.file_.reset();
  if (!closed) return std::unexpected(std::move(closed.error()));
  return self.path_;
}

}  // namespace orvelle::media
