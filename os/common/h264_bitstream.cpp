// What the program reads of an H.264 stream itself: the NAL units of an Annex-B stream,
// the parameter sets, the SPS, slice headers and recovery points. Portable, alike on every
// system.
#include "orvelle/os/h264_bitstream.h"

#include <algorithm>
#include <cstring>

namespace orvelle::os {

namespace {

// A NAL unit's payload without its emulation-prevention bytes (00 00 03).
std::vector<std::uint8_t> unescaped(ByteView payload) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(payload.size());
  int zeros = 0;
  for (std::uint8_t b : payload) {
    // Only a 03 after two zero bytes is dropped, and the count then restarts, so in 00 00 03 00 00
    // 03 both 03 bytes go.
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    bytes.push_back(b);
  }
  return bytes;
}

// Reads the bits of a NAL unit's payload.
class BitReader {
 public:
  explicit BitReader(ByteView payload) : bytes_(unescaped(payload)) {}

  bool ok() const { return ok_; }

  std::uint32_t bit() {
    // Reading past the end yields 0 and clears ok_ for good, so a caller can read a group of
    // fields and check ok() once.
    if (pos_ >= bytes_.size() * 8) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return v;
  }

  std::uint32_t bits(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | bit();
    return v;
  }

  // Exp-Golomb; values beyond 32 bits mark the stream broken.
  std::uint64_t ue() {
    // A code is n zero bits, a 1, then n more bits: in 00101, n is 2 and the suffix is 01, giving
    // 3 + 1 = 4. At most 31 leading zeros are accepted, so the result stays below 2^32.
    int leading = 0;
    while (ok_ && bit() == 0) {
      if (++leading > 31) {
        ok_ = false;
        return 0;
      }
    }
    if (!ok_) return 0;
    return ((std::uint64_t{1} << leading) - 1) + bits(leading);
  }

  std::int64_t se() {
    std::uint64_t k = ue();
    // Codes 1, 2, 3 and 4 map to +1, -1, +2 and -2, and 0 stays 0.
    return k % 2 ? static_cast<std::int64_t>((k + 1) / 2) : -static_cast<std::int64_t>(k / 2);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

// [SECTION] Annex-B

std::vector<ByteView> split_annex_b(ByteView stream) {
  std::vector<ByteView> units;
  const std::size_t n = stream.size();
  // Fewer than three bytes cannot hold a start code.
  if (n < 3) return units;
  // Start codes do not overlap: after 00 00 01 the search goes on behind the 01. memchr
  // finds the 01 bytes, so a large slice costs little more than a copy.
  const std::uint8_t* data = stream.data();
  std::size_t unit_begin = 0;
  bool in_unit = false;
  // Trailing zero bytes are cut, whether they belong to a four-byte start code (00 00 00 01) or
  // are padding. A unit left empty is dropped, and bytes before the first start code never form a
  // unit.
  auto close_unit = [&](std::size_t end) {
    if (!in_unit) return;
    while (end > unit_begin && data[end - 1] == 0) --end;
    if (end > unit_begin) units.push_back(stream.subspan(unit_begin, end - unit_begin));
  };
  // A 01 byte can only end a start code from index 2 on, so data[k - 2] below is always in range.
  std::size_t j = 2;
  while (j < n) {
    const void* found = std::memchr(data + j, 1, n - j);
    if (!found) break;
    std::size_t k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    if (data[k - 1] == 0 && data[k - 2] == 0) {
      // In 00 00 00 01 67 .. 00 00 01 68, the second 01 closes the 67 unit at k - 2, and the close
      // trims the bytes back to the last nonzero one.
      close_unit(k - 2);
      unit_begin = k + 1;
      in_unit = true;
      j = k + 3;  // the next start code begins at k + 1 at the earliest
    } else {
      j = k + 1;
    }
  }
  close_unit(n);
  return units;
}

std::optional<ParameterSets> parameter_sets_of(const std::vector<ByteView>& units) {
  std::optional<ByteView> sps;
  std::optional<ByteView> pps;
  for (ByteView unit : units) {
    if (unit.size() > MAX_PARAMETER_SET_LEN) continue;
    // Only the first SPS and the first PPS are taken. An SPS needs more than its header byte, and
    // units over MAX_PARAMETER_SET_LEN are passed over.
    if (!sps && nal_type(unit) == NAL_SPS && unit.size() > 3) sps = unit;
    if (!pps && nal_type(unit) == NAL_PPS) pps = unit;
  }
  if (!sps || !pps) return std::nullopt;
  // The bytes are copied, so the returned sets outlive the buffer the views point into.
  return ParameterSets{{sps->begin(), sps->end()}, {pps->begin(), pps->end()}};
}

std::optional<ParameterSets> find_parameter_sets(ByteView access_unit) {
  return parameter_sets_of(split_annex_b(access_unit));
}

bool begins_access_unit(ByteView unit) {
  std::uint8_t type = nal_type(unit);
  // A slice begins an access unit only when opens_picture(unit) holds. The other types listed,
  // including 14 to 18, always do.
  if (is_slice(type)) return opens_picture(unit);
  return type == NAL_SEI || type == NAL_SPS || type == NAL_PPS || type == NAL_AUD || (type >= 14 && type <= 18);
}

// [SECTION] SEI

bool has_recovery_point(ByteView sei) {
  constexpr std::uint32_t RECOVERY_POINT = 6;
  if (nal_type(sei) != NAL_SEI) return false;
  // The NAL header byte is skipped, and emulation prevention is removed before message sizes are
  // counted.
  std::vector<std::uint8_t> payload = unescaped(sei.subspan(1));
  std::size_t at = 0;
  // Each message: its type and its size, each as a run of 0xFF bytes and a last byte.
  auto number = [&]() -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    // Each 0xFF adds 255 before the closing byte, so FF FF 05 gives 255 + 255 + 5 = 515.
    while (at < payload.size() && payload[at] == 0xFF) {
      value += 255;
      ++at;
    }
    if (at >= payload.size()) return std::nullopt;
    return value + payload[at++];
  };
  // The last byte is the trailing bits (0x80).
  while (at + 1 < payload.size()) {
    auto type = number();
    auto size = number();
    if (!type || !size) return false;
    if (*type == RECOVERY_POINT) return true;
    // A size running past the payload ends the search with false rather than reading beyond it.
    if (*size > payload.size() - at) return false;
    at += *size;
  }
  return false;
}

bool is_random_access(const std::vector<ByteView>& units) {
  return std::any_of(units.begin(), units.end(),
                     [](ByteView u) { return nal_type(u) == NAL_IDR || has_recovery_point(u); });
}

bool is_random_access(ByteView access_unit) { return is_random_access(split_annex_b(access_unit)); }

// [SECTION] SPS

namespace {

void skip_scaling_list(BitReader& r, int size) {
  std::int64_t last = 8, next = 8;
  for (int j = 0; j < size && r.ok(); ++j) {
    if (next != 0) {
      // Once next reaches 0, no more deltas are read and every remaining entry repeats last. The
      // double modulo keeps next within 0 to 255 even when the sum is negative.
      next = ((last + r.se()) % 256 + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

bool has_chroma_info(std::uint32_t profile) {
  switch (profile) {
    // Only these profile numbers carry chroma format, bit depths and scaling matrices in the SPS.
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<SequenceParameters> read_sps(ByteView sps) {
  if (sps.size() < 4 || nal_type(sps) != NAL_SPS) return std::nullopt;
  SequenceParameters out;
  BitReader r(sps.subspan(1));
  std::uint32_t profile = r.bits(8);
  r.bits(16);  // constraint flags, level
  r.ue();      // seq_parameter_set_id
  // Profiles without chroma fields are read as chroma format 1, which is 4:2:0.
  std::uint64_t chroma_format = 1;
  if (has_chroma_info(profile)) {
    chroma_format = r.ue();
    if (chroma_format > 3) return std::nullopt;
    if (chroma_format == 3) out.separate_colour_planes = r.bit();
    r.ue();   // bit depth luma
    r.ue();   // bit depth chroma
    r.bit();  // transform bypass
    if (r.bit()) {
      // Chroma format 3 has twelve lists and the others have eight. The first six lists are 4x4
      // (16 values) and the rest are 8x8 (64).
      int lists = chroma_format != 3 ? 8 : 12;
      for (int i = 0; i < lists && r.ok(); ++i) {
        if (r.bit()) skip_scaling_list(r, i < 6 ? 16 : 64);
      }
    }
  }
  // The value is coded minus 4. Widths over 16 are refused, so the frame_num read in
  // read_slice_header takes at most 16 bits.
  std::uint64_t frame_num_bits = r.ue() + 4;
  if (frame_num_bits > 16) return std::nullopt;
  out.log2_max_frame_num = static_cast<std::uint32_t>(frame_num_bits);
  std::uint64_t poc_type = r.ue();
  if (poc_type == 0) {
    std::uint64_t poc_bits = r.ue() + 4;
    if (poc_bits > 16) return std::nullopt;
    out.log2_max_poc_lsb = static_cast<std::uint32_t>(poc_bits);
  } else if (poc_type == 1) {
    r.bit();
    r.se();
    r.se();
    std::uint64_t cycle = r.ue();
    // Refused above 255 to bound the loop over the cycle's offsets.
    if (cycle > 255) return std::nullopt;
    for (std::uint64_t i = 0; i < cycle && r.ok(); ++i) r.se();
  } else if (poc_type != 2) {
    return std::nullopt;
  }
  out.poc_type = static_cast<std::uint32_t>(poc_type);
  r.ue();   // max_num_ref_frames
  r.bit();  // gaps_in_frame_num_value_allowed_flag
  std::uint64_t width_mbs = r.ue() + 1;
  std::uint64_t height_map_units = r.ue() + 1;
  std::uint64_t frame_mbs_only = r.bit();
  out.frame_mbs_only = frame_mbs_only != 0;
  // mb_adaptive_frame_field_flag, present only when fields are possible.
  if (!frame_mbs_only) r.bit();
  r.bit();  // direct_8x8_inference_flag
  std::uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  if (r.bit()) {
    crop_left = r.ue();
    crop_right = r.ue();
    crop_top = r.ue();
    crop_bottom = r.ue();
  }
  // One check covers every read above, since a stream cut short leaves ok() false.
  if (!r.ok()) return std::nullopt;

  std::uint64_t chroma_array_type = out.separate_colour_planes ? 0 : chroma_format;
  // Cropping counts in chroma samples: 2 luma columns for 4:2:0 and 4:2:2, and 1 for 4:4:4 or
  // monochrome.
  std::uint64_t crop_unit_x = chroma_array_type == 0 ? 1 : (chroma_array_type == 3 ? 1 : 2);
  std::uint64_t crop_unit_y = (chroma_array_type == 1 ? 2 : 1) * (2 - frame_mbs_only);
  std::uint64_t full_width = width_mbs * 16;
  // For 1080p, 68 map units give 1088 rows. crop_bottom 4 with crop_unit_y 2 cuts 8 rows, leaving
  // 1080. With fields, both the rows and the crop unit double.
  std::uint64_t full_height = (2 - frame_mbs_only) * height_map_units * 16;
  std::uint64_t cut_x = crop_unit_x * (crop_left + crop_right);
  std::uint64_t cut_y = crop_unit_y * (crop_top + crop_bottom);
  // Cropping the whole picture away is refused, so width and height are at least 1.
  if (cut_x >= full_width || cut_y >= full_height) return std::nullopt;
  std::uint64_t width = full_width - cut_x;
  std::uint64_t height = full_height - cut_y;
  if (width > 65535 || height > 65535) return std::nullopt;
  out.size = PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  // The macroblock count of a whole frame, which read_slice_header uses to bound first_mb.
  out.macroblocks = static_cast<std::uint32_t>(width_mbs * height_map_units * (2 - frame_mbs_only));
  return out;
}

std::optional<PictureSize> sps_picture_size(ByteView sps) {
  auto parameters = read_sps(sps);
  if (!parameters) return std::nullopt;
  return parameters->size;
}

// [SECTION] Slice header

std::optional<SliceHeader> read_slice_header(ByteView slice, const SequenceParameters& sps) {
  // The fields up to the picture order count take far fewer bytes than this, emulation
  // prevention included; the slice data behind them need not be copied.
  constexpr std::size_t HEADER_BYTES_READ = 64;
  if (slice.size() < 2 || !is_slice(nal_type(slice))) return std::nullopt;
  SliceHeader out;
  out.idr = nal_type(slice) == NAL_IDR;
  // nal_ref_idc sits in bits 5 and 6 of the header byte, and nonzero means the picture is used for
  // reference.
  out.reference = (slice[0] & 0x60) != 0;
  BitReader r(slice.subspan(1, std::min(slice.size() - 1, HEADER_BYTES_READ)));
  std::uint64_t first_mb = r.ue();
  std::uint64_t slice_type = r.ue();
  std::uint64_t pps_id = r.ue();
  // first_mb must lie inside the picture, slice_type ranges from 0 to 9, and a PPS id is at most
  // 255.
  if (!r.ok() || first_mb >= sps.macroblocks || slice_type > 9 || pps_id > 255) return std::nullopt;
  out.first_mb = static_cast<std::uint32_t>(first_mb);
  out.slice_type = static_cast<std::uint32_t>(slice_type);
  out.pps_id = static_cast<std::uint32_t>(pps_id);
  // colour_plane_id, present only with separate colour planes.
  if (sps.separate_colour_planes) r.bits(2);
  out.frame_num = r.bits(static_cast<int>(sps.log2_max_frame_num));
  if (!sps.frame_mbs_only) {
    out.field = r.bit();
    if (out.field) out.bottom_field = r.bit();
  }
  if (out.idr) r.ue();  // idr_pic_id
  // Only POC type 0 carries the LSB, so types 1 and 2 leave poc_lsb at its default.
  if (sps.poc_type == 0) out.poc_lsb = r.bits(static_cast<int>(sps.log2_max_poc_lsb));
  if (!r.ok()) return std::nullopt;
  return out;
}

}  // namespace orvelle::os
