#pragma once
// The H.264 bitstream as the program reads it itself: NAL units of an Annex-B stream, their
// types, the parameter sets, what an SPS and a slice header say, and where decoding may start.
// Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvelle::os {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint8_t NAL_SLICE = 1;
inline constexpr std::uint8_t NAL_IDR = 5;
inline constexpr std::uint8_t NAL_SEI = 6;
inline constexpr std::uint8_t NAL_SPS = 7;
inline constexpr std::uint8_t NAL_PPS = 8;
inline constexpr std::uint8_t NAL_AUD = 9;

// The largest picture any decoder of ours accepts, in pixels (4096 x 4096).
inline constexpr std::uint64_t MAX_PICTURE_PIXELS = 16'777'216;

// avcC stores parameter-set lengths in 16 bits; a longer one cannot be recorded.
inline constexpr std::size_t MAX_PARAMETER_SET_LEN = 65535;

// The NAL units of an Annex-B byte stream, start codes and trailing zero bytes removed;
// the slices point into `stream`.
std::vector<ByteView> split_annex_b(ByteView stream);

// The type in a NAL unit's header byte; 0 for an empty unit.
inline std::uint8_t nal_type(ByteView unit) { return unit.empty() ? 0 : unit[0] & 0x1F; }
inline bool is_slice(std::uint8_t type) { return type == NAL_SLICE || type == NAL_IDR; }

// A slice whose first_mb_in_slice is 0: the first slice of its picture. The header's first
// Exp-Golomb number is 0 exactly when its first bit is 1.
inline bool opens_picture(ByteView slice) { return slice.size() >= 2 && (slice[1] & 0x80) != 0; }

// Whether the NAL unit can only be the first of a new access unit once the current one holds
// a slice (H.264 7.4.1.2.3): a delimiter, SEI, a parameter set, the types 14 to 18, or the
// first slice of a picture (pictures whose slices come in order, as every encoder sends them).
bool begins_access_unit(ByteView unit);

struct ParameterSets {
  std::vector<std::uint8_t> sps;  // NAL header byte included
  std::vector<std::uint8_t> pps;
  bool operator==(const ParameterSets&) const = default;
};

// The first SPS (longer than 3 bytes) and the first PPS of the unit; none unless both are
// there. Parameter sets longer than MAX_PARAMETER_SET_LEN count as absent.
std::optional<ParameterSets> find_parameter_sets(ByteView access_unit);
// The same over units that split_annex_b already gave.
std::optional<ParameterSets> parameter_sets_of(const std::vector<ByteView>& units);

// True when the SEI NAL unit holds a recovery point: an intra-refresh stream can be decoded
// from its picture on, though whole pictures come only once the refresh is done.
bool has_recovery_point(ByteView sei);
// An access unit where decoding can start: an IDR, or a picture with a recovery point.
bool is_random_access(const std::vector<ByteView>& units);
bool is_random_access(ByteView access_unit);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// What the program needs of an SPS: the visible (cropped) picture size and what reading a
// slice header takes.
struct SequenceParameters {
  PictureSize size;
  std::uint32_t macroblocks = 0;  // in a whole frame
  bool separate_colour_planes = false;
  std::uint32_t log2_max_frame_num = 4;
  std::uint32_t poc_type = 0;
  std::uint32_t log2_max_poc_lsb = 4;  // when poc_type is 0
  bool frame_mbs_only = true;
};

// None when the SPS NAL unit cannot be read.
std::optional<SequenceParameters> read_sps(ByteView sps);
// The visible (cropped) picture size an SPS NAL unit describes; none when it cannot be read.
std::optional<PictureSize> sps_picture_size(ByteView sps);

// A slice header up to its picture order count.
struct SliceHeader {
  std::uint32_t first_mb = 0;
  std::uint32_t slice_type = 0;  // 0 to 9
  std::uint32_t pps_id = 0;
  std::uint32_t frame_num = 0;
  bool field = false;
  bool bottom_field = false;
  bool idr = false;
  bool reference = false;     // nal_ref_idc is not 0
  std::uint32_t poc_lsb = 0;  // when the SPS's poc_type is 0
};

// None when the slice NAL unit's header ends early or holds values that no stream of this
// SPS can have (a first macroblock beyond the picture, an unknown slice type).
std::optional<SliceHeader> read_slice_header(ByteView slice, const SequenceParameters& sps);

}  // namespace orvelle::os
