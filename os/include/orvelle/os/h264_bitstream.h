#pragma once
// The H.264 bitstream as the program reads it itself: NAL units of an Annex-B stream, their
// types, the parameter sets and the picture size an SPS gives. Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvelle::os {

using ByteView = std::span<const std::uint8_t>;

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

bool contains_idr(ByteView access_unit);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The visible (cropped) picture size an SPS NAL unit describes; none when it cannot be read.
std::optional<PictureSize> sps_picture_size(ByteView sps);

}  // namespace orvelle::os
