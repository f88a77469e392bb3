// The phone's messages joined into whole access units, over NAL units whose headers are all
// the joiner reads.
#include <gtest/gtest.h>

#include <optional>

#include "orvelle/media/access_units.h"

namespace orvelle::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Differs from SPS in one byte only, so the output shows which SPS was put in front of a key
// frame.
const Bytes SPS = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0xd9};
const Bytes NEW_SPS = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1f, 0xd9};
const Bytes PPS = {0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
const Bytes AUD = {0, 0, 0, 1, 0x09, 0xf0};
const Bytes USER_DATA_SEI = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
// Payload type 6, one byte: recovery_frame_cnt 0, exact match, no broken link.
const Bytes RECOVERY_POINT_SEI = {0, 0, 0, 1, 0x06, 0x06, 0x01, 0xc4, 0x80};
// Slices: first_mb_in_slice is 0 where the byte after the header has its top bit set.
const Bytes IDR = {0, 0, 0, 1, 0x65, 0x88, 0x84};
// The byte after the header has its top bit clear, so these slices continue the picture begun
// before them, and the joiner keeps them in that picture's unit.
const Bytes IDR_LOWER = {0, 0, 0, 1, 0x65, 0x12, 0x34};
const Bytes P = {0, 0, 0, 1, 0x41, 0x9a, 0x02};
const Bytes P_LOWER = {0, 0, 0, 1, 0x41, 0x12, 0x36};

// Each part carries its own start code, so concatenating them gives one Annex B message.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One message from the phone, which the loop below feeds to push, or to end_unit when it carries
// no video.
struct Sent {
  std::optional<Bytes> video;  // none: a message other than video
  std::uint64_t time_us = 0;
};

// One unit as it left the joiner. time_us is the unit's own time, which can be older than the
// message that completed it, as when a restarted key frame stamped 0 comes out after message 2.
struct Out {
  std::size_t after;  // the index of the message that completed it
  Bytes bytes;
  std::uint64_t time_us = 0;
  bool restarts_decoding = false;
  bool operator==(const Out&) const = default;
};

// Found by gtest, so a mismatch prints each unit's message index, time, restart flag and bytes.
void PrintTo(const Out& out, std::ostream* os) {
  *os << "after " << out.after << " at " << out.time_us << (out.restarts_decoding ? " restarting " : " ")
      << ::testing::PrintToString(out.bytes);
}

struct JoinCase {
  const char* name;
  std::vector<Sent> sent;
  std::vector<Out> units;
};

TEST(AccessUnitJoiner, GivesEachPictureWholeWithTheSetsItNeeds) {
  // Each case lists the messages sent and the units expected, each unit with the index of the
  // message after which it came out.
  const JoinCase cases[] = {
      {"whole pictures go out at their message's end",
       {{joined({SPS, PPS, IDR}), 0}, {P, 1}},
       {{0, joined({SPS, PPS, IDR}), 0}, {1, P, 1}}},
      {"sets alone join the key frame after them, at the key frame's time",
       {{joined({SPS, PPS}), 0}, {IDR, 1}, {P, 2}},
       {{1, joined({SPS, PPS, IDR}), 1}, {2, P, 2}}},
      {"sets sent once go in front of every later key frame, not of other pictures",
       {{joined({SPS, PPS}), 0}, {IDR, 1}, {P, 2}, {IDR, 3}},
       {{1, joined({SPS, PPS, IDR}), 1}, {2, P, 2}, {3, joined({SPS, PPS, IDR}), 3}}},
      {"sets of the first key frame go in front of later ones",
       {{joined({SPS, PPS, IDR}), 0}, {IDR, 1}},
       {{0, joined({SPS, PPS, IDR}), 0}, {1, joined({SPS, PPS, IDR}), 1}}},
      {"newer sets replace the kept ones; a key frame's own are not doubled",
       {{joined({SPS, PPS, IDR}), 0}, {joined({NEW_SPS}), 1}, {IDR, 2}, {joined({SPS, PPS, IDR}), 3}},
       {{0, joined({SPS, PPS, IDR}), 0}, {2, joined({NEW_SPS, PPS, IDR}), 2}, {3, joined({SPS, PPS, IDR}), 3}}},
      {"a kept SPS goes before the key frame's own PPS",
       {{joined({SPS, PPS, IDR}), 0}, {joined({AUD, PPS, IDR}), 1}},
       {{0, joined({SPS, PPS, IDR}), 0}, {1, joined({AUD, SPS, PPS, IDR}), 1}}},
      {"a delimiter stays first",
       {{joined({SPS, PPS}), 0}, {joined({AUD, IDR}), 1}},
       {{1, joined({AUD, SPS, PPS, IDR}), 1}}},
      {"a delimiter or SEI alone opens the next picture",
       {{AUD, 0}, {joined({SPS, PPS, IDR}), 1}, {USER_DATA_SEI, 2}, {P, 3}},
       {{1, joined({AUD, SPS, PPS, IDR}), 1}, {3, joined({USER_DATA_SEI, P}), 3}}},
      {"a recovery point is a key frame",
       {{joined({SPS, PPS}), 0}, {joined({RECOVERY_POINT_SEI, P}), 1}, {joined({USER_DATA_SEI, P}), 2}},
       {{1, joined({SPS, PPS, RECOVERY_POINT_SEI, P}), 1}, {2, joined({USER_DATA_SEI, P}), 2}}},
      {"two pictures in one message are two units",
       {{joined({SPS, PPS, IDR, P}), 0}},
       {{0, joined({SPS, PPS, IDR}), 0}, {0, P, 0}}},
      {"a picture's slices in one message stay one unit",
       {{joined({SPS, PPS, IDR, IDR_LOWER}), 0}, {joined({P, P_LOWER}), 1}},
       {{0, joined({SPS, PPS, IDR, IDR_LOWER}), 0}, {1, joined({P, P_LOWER}), 1}}},
      // The key frame looked whole and went out; its continuation makes it go out again, whole,
      // and from then on each picture waits for the next one to begin.
      {"slices in messages of their own",
       {{joined({SPS, PPS, IDR}), 0}, {IDR_LOWER, 1}, {P, 2}, {P_LOWER, 3}, {P, 4}, {P_LOWER, 5}},
       {{0, joined({SPS, PPS, IDR}), 0},
        {2, joined({SPS, PPS, IDR, IDR_LOWER}), 0, true},
        {4, joined({P, P_LOWER}), 2}}},
      {"the slices of a continued picture that is no key frame are dropped with its start",
       {{joined({SPS, PPS, IDR}), 0}, {P, 1}, {P_LOWER, 2}, {P, 3}, {P_LOWER, 4}, {P, 5}},
       {{0, joined({SPS, PPS, IDR}), 0}, {1, P, 1}, {5, joined({P, P_LOWER}), 3}}},
      {"a message other than video ends the picture in hand",
       {{joined({SPS, PPS, IDR}), 0}, {IDR_LOWER, 1}, {{}, 2}, {P, 3}, {{}, 4}, {{}, 5}},
       {{0, joined({SPS, PPS, IDR}), 0}, {2, joined({SPS, PPS, IDR, IDR_LOWER}), 0, true}, {4, P, 3}}},
      {"bytes without a start code and empty messages give nothing",
       {{Bytes{0x65, 0x88, 0x84}, 0}, {{}, 1}, {Bytes{}, 2}},
       {}},
  };
  // A joiner per case, so parameter sets kept by one case never reach the next.
  for (const auto& c : cases) {
    AccessUnitJoiner joiner;
    std::vector<Out> got;
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      // Cleared per message, so each unit is credited to the push or end_unit call that produced
      // it; one message can yield two, as in the two-pictures case.
      std::vector<AccessUnit> units;
      if (c.sent[i].video) {
        joiner.push(*c.sent[i].video, c.sent[i].time_us, units);
      } else {
        // Ends the picture in hand. In the non-video case, message 2 sends out the key frame
        // rejoined with IDR_LOWER and flagged to restart decoding.
        joiner.end_unit(units);
      }
      for (auto& unit : units) got.push_back({i, std::move(unit.bytes), unit.time_us, unit.restarts_decoding});
    }
    // The case name is printed so a failing row of the table can be found.
    EXPECT_EQ(got, c.units) << c.name;
  }
}

}  // namespace
}  // namespace orvelle::media
