#pragma once
// A phone's video messages as whole H.264 access units, however the phone cut its stream:
// a picture's slices in messages of their own are joined, parameter sets or SEI sent alone
// join the picture they come before, and a key frame gets the SPS and PPS kept from earlier
// messages when it lacks its own. One joiner belongs to one connection thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orvelle/os/h264_bitstream.h"

namespace orvelle::media {

struct AccessUnit {
  std::vector<std::uint8_t> bytes;  // Annex B, 4-byte start codes
  std::uint64_t time_us = 0;        // of the message that brought its first slice
  // The key frame went out before, cut short: its first message looked whole until the next
  // one continued it. A decoder must start afresh with it; a recorder has it already.
  bool restarts_decoding = false;
};

class AccessUnitJoiner {
 public:
  // Appends the access units that the message completes, oldest first. While the phone is
  // seen to send whole pictures, a message's last picture is complete at the message's end,
  // so it is decoded without waiting for the next message; once a message has continued the
  // picture before it, each picture is complete only when the next one begins.
  void push(os::ByteView message, std::uint64_t time_us, std::vector<AccessUnit>& out);
  // The phone sent something else than video: the picture in hand is complete.
  void end_unit(std::vector<AccessUnit>& out);

  bool splits_pictures() const { return splits_pictures_; }

 private:
  void append(os::ByteView nal, std::uint64_t time_us);
  void emit(std::vector<AccessUnit>& out);

  std::vector<std::uint8_t> pending_;
  std::uint64_t pending_time_us_ = 0;
  bool pending_slice_ = false;
  bool pending_sps_ = false;
  bool pending_pps_ = false;
  bool pending_random_access_ = false;
  bool pending_restarts_ = false;
  // Where the unit's delimiter and its leading parameter sets end: an access unit delimiter
  // stays first, and a PPS comes after its SPS.
  std::size_t pending_delimiter_end_ = 0;
  std::size_t pending_sets_end_ = 0;
  // The newest SPS and PPS of any message, NAL header byte included.
  std::vector<std::uint8_t> kept_sps_;
  std::vector<std::uint8_t> kept_pps_;
  // The last unit given out, while it is a key frame and pictures are taken as whole.
  std::optional<AccessUnit> last_key_frame_;
  bool splits_pictures_ = false;
};

}  // namespace orvelle::media
