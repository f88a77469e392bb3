// Real H.264 over loopback into a connection session: decoding, the failure policy and the
// published preview pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback_session.h"
#include "media_stream.h"
#include "orvelle/os/h264_bitstream.h"
#include "orvelle/os/socket.h"
#include "orvelle/media/decoder.h"
#include "orvelle/media/picture.h"
#include "orvelle/link/protocol.h"
#include "orvelle/link/phone_sender.h"
#include "orvelle/link/session.h"

namespace orvelle::link {
namespace {

using namespace std::chrono_literals;
using testing::encode_pattern;
using testing::EncodedUnit;

constexpr const char* CODE = "4321";

// One session served on an ephemeral loopback port, and the phone's end of it. The decoder
// counts the access units that gave a picture: of the messages that wait together only the
// newest picture is published, so `seq` counts fewer.
class VideoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    state_->code.set(CODE);
    ASSERT_NO_FATAL_FAILURE(session_.start({}, [this](const media::VideoDecoder&) { ++decoded_; }));
    ASSERT_TRUE(send_hello(phone_, Hello{"Test sender", CODE}));
  }

  void send(const std::vector<EncodedUnit>& units) {
    for (const EncodedUnit& unit : units) {
      ASSERT_TRUE(write_message(phone_, Message{Message::Video{unit.time_us, unit.bytes}}));
    }
  }

  // Messages are handled in order, so once an orientation is stored every video message sent
  // before it has been decoded and published.
  void settle(std::uint8_t marker) {
    ASSERT_TRUE(write_message(phone_, Message{Message::Orientation{marker}}));
    auto deadline = std::chrono::steady_clock::now() + 120s;  // only a hang
    while (state_->rotation.get() != marker && program::phone_connected(*state_)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "session did not handle its messages";
      std::this_thread::sleep_for(2ms);
    }
  }

  Result<> finish() {
    (void)write_message(phone_, Message{Message::End{}});  // a session that ended already has closed the socket
    return session_.join();
  }

  std::optional<program::PreviewFrame> frame() { return state_->frame.get(); }

  std::atomic<std::uint64_t> decoded_{0};
  testing::LoopbackSession session_;
  program::SharedStateHandle& state_ = session_.state;
  os::Socket& phone_ = session_.phone;
};

std::size_t second_idr(const std::vector<EncodedUnit>& units) {
  for (std::size_t i = 1; i < units.size(); ++i) {
    if (units[i].key_frame) return i;
  }
  return units.size();
}

// Pictures that nothing can decode, with noise for data: the first one's slice header names a
// slice type that does not exist (20), which the program's own reading refuses; the second's a
// PPS that never came (3), which only the system decoder can tell.
std::vector<EncodedUnit> undecodable(std::size_t count, std::uint64_t time_us) {
  const std::vector<std::uint8_t> kinds[] = {{0, 0, 0, 1, 0x41, 0x85, 0x40, 0x12, 0x34, 0x56, 0x78},
                                             {0, 0, 0, 1, 0x41, 0xc8, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a}};
  std::vector<EncodedUnit> units;
  for (std::size_t i = 0; i < count; ++i) units.push_back({time_us + i, kinds[i % 2], false});
  return units;
}

TEST_F(VideoSession, TallPictureIsPublishedWholeAtThePreviewShift) {
  state_->preview_shift.store(1);
  auto units = encode_pattern(1170, 2532, 3);
  send(units);
  settle(1);
  auto shown = frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(decoded_.load(), 3u);
  EXPECT_EQ(shown->width, 1170u);
  EXPECT_EQ(shown->height, 2532u);
  EXPECT_EQ(shown->image_width, 585u);
  EXPECT_EQ(shown->image_height, 1266u);
  ASSERT_EQ(shown->rgba.size(), 585u * 1266u * 4u);
  media::Nv12Picture source{test_pattern(2, 1170, 2532), 1170, 2532, 1170, 2532};
  auto want = media::nv12_to_rgba(source, 1);
  ASSERT_TRUE(want);
  for (auto [x, y] : {std::pair{1u, 1u}, {583u, 1u}, {1u, 1264u}, {583u, 1264u}, {300u, 700u}}) {
    std::size_t at = (std::size_t{y} * 585 + x) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown->rgba[at + c], want->rgba[at + c], 24) << x << "," << y;
  }
  EXPECT_TRUE(finish());
}

TEST_F(VideoSession, DamagedUnitInsideAGopIsConcealedAndThePicturesGoOn) {
  auto units = encode_pattern(320, 240, 40, 20);
  std::size_t idr = second_idr(units);
  ASSERT_GT(idr, 6u);
  for (std::size_t k = 8; k < units[5].bytes.size(); ++k) units[5].bytes[k] ^= 0x5a;
  send(units);
  settle(1);
  auto shown = frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(decoded_.load(), units.size());
  EXPECT_TRUE(program::phone_connected(*state_));
  EXPECT_TRUE(finish());
  EXPECT_FALSE(state_->notice.get());
}

// The unit's parameter sets alone, or the unit without them.
EncodedUnit only_sets(EncodedUnit unit, bool sets) {
  std::vector<std::uint8_t> kept;
  for (os::ByteView nal : os::split_annex_b(unit.bytes)) {
    bool is_set = os::nal_type(nal) == os::NAL_SPS || os::nal_type(nal) == os::NAL_PPS;
    if (is_set != sets) continue;
    kept.insert(kept.end(), {0, 0, 0, 1});
    kept.insert(kept.end(), nal.begin(), nal.end());
  }
  unit.bytes = std::move(kept);
  return unit;
}

TEST_F(VideoSession, SetsSentOnceServeEveryKeyFrameAfterADamagedPicture) {
  auto units = encode_pattern(320, 240, 40, 20);
  std::size_t idr = second_idr(units);
  ASSERT_GT(idr, 6u);
  ASSERT_LT(idr, units.size());
  // The sets once, alone, in front of the first key frame and never again.
  std::vector<EncodedUnit> sent{only_sets(units[0], true), only_sets(units[0], false)};
  sent.insert(sent.end(), units.begin() + 1, units.begin() + idr);
  for (std::size_t k = 8; k < sent.back().bytes.size(); ++k) sent.back().bytes[k] ^= 0x5a;
  sent.push_back(only_sets(units[idr], false));
  sent.insert(sent.end(), units.begin() + idr + 1, units.end());
  send(sent);
  settle(1);
  EXPECT_EQ(decoded_.load(), units.size());
  EXPECT_TRUE(program::phone_connected(*state_));
  EXPECT_TRUE(finish());
  EXPECT_FALSE(state_->notice.get());
}

struct FailureRun {
  std::size_t bad_units;
  bool survives;
};

class DecodeFailures : public VideoSession, public ::testing::WithParamInterface<FailureRun> {};

TEST_P(DecodeFailures, SixInARowEndTheSessionAsLost) {
  auto units = encode_pattern(320, 240, 4);
  send({units[0], units[1]});
  send(undecodable(GetParam().bad_units, units[1].time_us + 1));
  send({units[2], units[3]});  // the stream goes on where it was
  if (GetParam().survives) {
    settle(1);
    auto shown = frame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(decoded_.load(), 4u);
    EXPECT_TRUE(finish());
    EXPECT_FALSE(state_->notice.get());
  } else {
    auto ended = finish();
    ASSERT_FALSE(ended);
    auto notice = state_->notice.get();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->first.kind, program::Notice::Kind::Lost);
    EXPECT_EQ(notice->first.phone, "Test sender");
    EXPECT_FALSE(frame());
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DecodeFailures,
                         ::testing::Values(FailureRun{1, true}, FailureRun{5, true}, FailureRun{6, false}));

TEST_F(VideoSession, ResolutionChangeMidStreamIsShownAtTheNewSize) {
  auto small = encode_pattern(320, 240, 3);
  auto large = encode_pattern(640, 360, 3);
  send(small);
  settle(1);
  auto shown = frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::pair(shown->width, shown->height), std::pair(320u, 240u));
  send(large);
  settle(2);
  shown = frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::pair(shown->width, shown->height), std::pair(640u, 360u));
  EXPECT_EQ(shown->rgba.size(), 640u * 360u * 4u);
  EXPECT_EQ(decoded_.load(), 6u);
  EXPECT_TRUE(finish());
}

}  // namespace
}  // namespace orvelle::link
