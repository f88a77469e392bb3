// The ways a phone may cut its stream into messages, joined into access units as a session
// joins them and decoded by the system's decoder: every cut must decode to the pictures of the
// same stream sent one access unit per message, and a damaged picture or a stream without an
// IDR must cost no more than the pictures up to the next one that can be shown. The last
// argument is the folder that make_h264_streams.sh filled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "orvelle/media/access_units.h"
#include "orvelle/media/decoder.h"
#include "orvelle/os/h264.h"
#include "orvelle/os/h264_bitstream.h"

namespace orvelle::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Nals = std::vector<os::ByteView>;

// A system decoder may hold up to a full picture buffer (16 frames) back; libavcodec in
// low-delay mode holds none.
#ifdef _WIN32
constexpr std::size_t MAX_HELD_BACK = 16;
#else
constexpr std::size_t MAX_HELD_BACK = 0;
#endif

bool under_wine() { return std::getenv("WINELOADER") != nullptr; }

std::filesystem::path streams_folder() {
  const std::vector<std::string> args = ::testing::internal::GetArgvs();
  for (auto arg = args.rbegin(); arg + 1 != args.rend(); ++arg) {
    if (!arg->starts_with("--gtest")) return *arg;
  }
  return {};
}

bool is_slice(os::ByteView nal) { return os::nal_type(nal) >= 1 && os::nal_type(nal) <= os::NAL_IDR; }
bool opens_picture(os::ByteView slice) { return slice.size() >= 2 && (slice[1] & 0x80) != 0; }

bool is_key_frame(const Nals& unit) {
  return std::any_of(unit.begin(), unit.end(), [](os::ByteView nal) { return os::nal_type(nal) == os::NAL_IDR; });
}

struct Stream {
  Bytes bytes;  // owns what the NAL views point into
  std::vector<Nals> units;  // one access unit per picture
};

Stream read_stream(const std::string& name) {
  Stream stream;
  std::ifstream file(streams_folder() / name, std::ios::binary);
  stream.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  EXPECT_FALSE(stream.bytes.empty()) << "no stream at " << (streams_folder() / name).string();
  Nals unit;
  bool has_slice = false;
  for (os::ByteView nal : os::split_annex_b(stream.bytes)) {
    bool starts_next = has_slice && (!is_slice(nal) || opens_picture(nal));
    if (starts_next) {
      stream.units.push_back(std::exchange(unit, {}));
      has_slice = false;
    }
    has_slice |= is_slice(nal);
    unit.push_back(nal);
  }
  if (!unit.empty()) stream.units.push_back(unit);
  return stream;
}

Bytes annex_b(const Nals& nals) {
  Bytes out;
  for (os::ByteView nal : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

// An SEI of user data that no decoder acts on: a 16-byte UUID and one byte.
const Bytes USER_DATA_SEI = {0x06, 0x05, 0x11, 0x4f, 0x72, 0x76, 0x65, 0x6c, 0x6c, 0x65, 0x2d, 0x74,
                             0x65, 0x73, 0x74, 0x2d, 0x73, 0x65, 0x69, 0x78, 0x80};
const Bytes ACCESS_UNIT_DELIMITER = {0x09, 0xf0};

enum class Cut {
  SetsWithTheSlice,
  SetsAlone,
  SetsAndSeiAlone,
  SetsOnlyInTheFirstKeyFrame,
  SetsOnceAlone,
  DelimiterAlone,
  KeyFrameInTwoSliceMessages,
  EverySliceAlone,
};

struct Message {
  std::int64_t time = 0;
  Bytes bytes;
};

// What a phone sends for the stream, cut as given; time stamps are the picture numbers.
std::vector<Message> cut(const Stream& stream, Cut how) {
  std::vector<Message> messages;
  for (std::size_t i = 0; i < stream.units.size(); ++i) {
    const Nals& unit = stream.units[i];
    auto time = static_cast<std::int64_t>(i) * 333'333;
    Nals sets, rest;
    for (os::ByteView nal : unit) {
      auto type = os::nal_type(nal);
      (type == os::NAL_SPS || type == os::NAL_PPS || type == os::NAL_SEI ? sets : rest).push_back(nal);
    }
    const bool key_frame = is_key_frame(unit);
    switch (how) {
      case Cut::SetsWithTheSlice:
        messages.push_back({time, annex_b(unit)});
        break;
      case Cut::SetsOnlyInTheFirstKeyFrame:
        messages.push_back({time, annex_b(i == 0 ? unit : rest)});
        break;
      case Cut::SetsOnceAlone:
        if (i == 0) messages.push_back({time, annex_b(sets)});
        messages.push_back({time, annex_b(rest)});
        break;
      case Cut::EverySliceAlone: {
        Nals part;
        for (os::ByteView nal : unit) {
          part.push_back(nal);
          if (is_slice(nal)) messages.push_back({time, annex_b(std::exchange(part, {}))});
        }
        break;
      }
      case Cut::SetsAlone:
      case Cut::SetsAndSeiAlone:
        if (!key_frame) {
          messages.push_back({time, annex_b(unit)});
          break;
        }
        if (how == Cut::SetsAndSeiAlone) sets.push_back(USER_DATA_SEI);
        messages.push_back({time, annex_b(sets)});
        messages.push_back({time, annex_b(rest)});
        break;
      case Cut::DelimiterAlone:
        messages.push_back({time, annex_b({ACCESS_UNIT_DELIMITER})});
        messages.push_back({time, annex_b(unit)});
        break;
      case Cut::KeyFrameInTwoSliceMessages: {
        auto second_slice = std::find_if(unit.begin(), unit.end(), [first = true](os::ByteView nal) mutable {
          if (!is_slice(nal)) return false;
          return !std::exchange(first, false);
        });
        EXPECT_TRUE(!key_frame || second_slice != unit.end()) << "the stream has one slice per picture";
        if (!key_frame || second_slice == unit.end()) {
          messages.push_back({time, annex_b(unit)});
          break;
        }
        messages.push_back({time, annex_b(Nals(unit.begin(), second_slice))});
        messages.push_back({time, annex_b(Nals(second_slice, unit.end()))});
        break;
      }
    }
  }
  return messages;
}

struct Decoded {
  std::vector<Nv12Picture> pictures;
  std::vector<std::string> errors;
  std::size_t restarts = 0;
};

// As a session does, on a thread of its own prepared as a connection thread is: the messages
// joined into access units, each decoded, a fresh decoder where a key frame must start afresh.
Decoded decode(const std::vector<Message>& messages) {
  Decoded decoded;
  std::thread thread([&] {
    auto started = os::start_media();
    ASSERT_TRUE(started) << started.error().message();
    auto decoder = H264Decoder::create();
    ASSERT_TRUE(decoder) << decoder.error().message();
    AccessUnitJoiner joiner;
    std::vector<AccessUnit> units;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      joiner.push(messages[i].bytes, static_cast<std::uint64_t>(messages[i].time), units);
      if (i + 1 == messages.size()) joiner.end_unit(units);
      for (const AccessUnit& unit : units) {
        if (unit.restarts_decoding) {
          auto fresh = H264Decoder::create();
          ASSERT_TRUE(fresh) << fresh.error().message();
          decoder.emplace(std::move(*fresh));
          ++decoded.restarts;
        }
        if (auto fed = decoder->feed(static_cast<std::int64_t>(unit.time_us), unit.bytes, decoded.pictures); !fed) {
          decoded.errors.push_back(fmt::format("message {}: {}", i, fed.error().message()));
        }
      }
      units.clear();
    }
  });
  thread.join();
  return decoded;
}

// The visible luma rows of two pictures are the same bytes.
bool same_picture(const Nv12Picture& a, const Nv12Picture& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::uint32_t row = 0; row < a.height; ++row) {
    if (!std::equal(a.luma_row(row), a.luma_row(row) + a.width, b.luma_row(row))) return false;
  }
  return true;
}

struct CutCase {
  const char* name;
  Cut how;
};

class MessageCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(MessageCut, GivesThePicturesOfTheWholeStream) {
  // Two slices per picture and a key frame every ten pictures.
  const Stream stream = read_stream("sliced.h264");
  ASSERT_EQ(stream.units.size(), 30u);
  const Decoded whole = decode(cut(stream, Cut::SetsWithTheSlice));
  ASSERT_TRUE(whole.errors.empty()) << whole.errors.front();
  ASSERT_GE(whole.pictures.size(), stream.units.size() - MAX_HELD_BACK);

  const Decoded decoded = decode(cut(stream, GetParam().how));
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  // A phone that cuts a picture into messages is found out by its first picture, which was
  // decoded cut short before it was decoded whole.
  const std::size_t restarts = GetParam().how == Cut::KeyFrameInTwoSliceMessages ||
                                       GetParam().how == Cut::EverySliceAlone ? 1 : 0;
  EXPECT_EQ(decoded.restarts, restarts);
  ASSERT_GE(decoded.pictures.size(), whole.pictures.size());
  ASSERT_LE(decoded.pictures.size(), whole.pictures.size() + restarts);
  const std::size_t skipped = decoded.pictures.size() - whole.pictures.size();
  for (std::size_t k = 0; k < whole.pictures.size(); ++k) {
    EXPECT_EQ(decoded.pictures[skipped + k].width, 320u);
    EXPECT_EQ(decoded.pictures[skipped + k].height, 240u);
    EXPECT_TRUE(same_picture(decoded.pictures[skipped + k], whole.pictures[k])) << "picture " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    H264Decoder, MessageCut,
    ::testing::Values(CutCase{"sets_with_the_slice", Cut::SetsWithTheSlice}, CutCase{"sets_alone", Cut::SetsAlone},
                      CutCase{"sets_and_sei_alone", Cut::SetsAndSeiAlone},
                      CutCase{"sets_only_in_the_first_key_frame", Cut::SetsOnlyInTheFirstKeyFrame},
                      CutCase{"sets_once_alone", Cut::SetsOnceAlone},
                      CutCase{"delimiter_alone", Cut::DelimiterAlone},
                      CutCase{"key_frame_in_two_slice_messages", Cut::KeyFrameInTwoSliceMessages},
                      CutCase{"every_slice_alone", Cut::EverySliceAlone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(H264Decoder, ParameterSetsAloneReplaceTheOldOnesForTheNextKeyFrame) {
  Stream small = read_stream("small.h264");
  Stream large = read_stream("large.h264");
  std::vector<Message> messages = cut(small, Cut::SetsAlone);
  std::vector<Message> larger = cut(large, Cut::SetsAlone);
  messages.insert(messages.end(), larger.begin(), larger.end());
  const Decoded decoded = decode(messages);
  if (under_wine() && !decoded.errors.empty()) {
    GTEST_SKIP() << "Wine's decoder fails on a new picture size instead of announcing it: " << decoded.errors.front();
  }
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  ASSERT_GE(decoded.pictures.size(), small.units.size() + large.units.size() - MAX_HELD_BACK);
  EXPECT_EQ(decoded.pictures.front().width, 320u);
  EXPECT_EQ(decoded.pictures.back().width, 640u);
  EXPECT_EQ(decoded.pictures.back().height, 360u);
}

TEST(H264Decoder, MessagesWithoutASliceGiveNoPictureAndNoFailure) {
  const Stream stream = read_stream("small.h264");
  Nals sets;
  for (os::ByteView nal : stream.units.front()) {
    if (os::nal_type(nal) == os::NAL_SPS || os::nal_type(nal) == os::NAL_PPS) sets.push_back(nal);
  }
  ASSERT_EQ(sets.size(), 2u);
  // Before any picture, and repeated: none of them may count as a failure.
  std::vector<Message> messages;
  for (int i = 0; i < 8; ++i) {
    messages.push_back({i, annex_b(sets)});
    messages.push_back({i, annex_b({USER_DATA_SEI})});
    messages.push_back({i, annex_b({ACCESS_UNIT_DELIMITER})});
  }
  const Decoded decoded = decode(messages);
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  EXPECT_TRUE(decoded.pictures.empty());
}


// The last `count` pictures of both are the same.
bool same_last(const std::vector<Nv12Picture>& a, const std::vector<Nv12Picture>& b, std::size_t count) {
  if (a.size() < count || b.size() < count) return false;
  for (std::size_t k = 1; k <= count; ++k) {
    if (!same_picture(a[a.size() - k], b[b.size() - k])) return false;
  }
  return true;
}

TEST(H264Decoder, ADamagedPictureCostsNoMoreThanThePicturesUpToTheNextKeyFrame) {
  // A key frame every 90 pictures; picture 20's slice gets bytes flipped.
  const Stream stream = read_stream("long_gop.h264");
  ASSERT_EQ(stream.units.size(), 150u);
  ASSERT_TRUE(is_key_frame(stream.units[90]));
  const std::vector<Message> intact = cut(stream, Cut::SetsWithTheSlice);
  std::vector<Message> damaged = intact;
  Bytes& bytes = damaged[20].bytes;
  for (std::size_t k = bytes.size() / 3; k < bytes.size() / 3 + 40; ++k) bytes[k] ^= 0x5a;
  const Decoded whole = decode(intact);
  const Decoded decoded = decode(damaged);
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  // Every picture comes out, the damaged one concealed; from the key frame on they are whole.
  ASSERT_EQ(decoded.pictures.size(), whole.pictures.size());
  ASSERT_GE(whole.pictures.size(), stream.units.size() - MAX_HELD_BACK);
  EXPECT_TRUE(same_last(decoded.pictures, whole.pictures, whole.pictures.size() - 90));
}

TEST(H264Decoder, AnIntraRefreshStreamWithoutIdrShowsItsRefreshedPictures) {
  // An intra refresh every 30 pictures, a recovery point at each; the one IDR left out.
  const Stream stream = read_stream("intra_refresh.h264");
  ASSERT_EQ(stream.units.size(), 120u);
  const std::vector<Message> intact = cut(stream, Cut::SetsWithTheSlice);
  Nals first;
  std::copy_if(stream.units[0].begin(), stream.units[0].end(), std::back_inserter(first),
               [](os::ByteView nal) { return os::nal_type(nal) != os::NAL_IDR; });
  std::vector<Message> without_idr = intact;
  without_idr[0].bytes = annex_b(first);
  const Decoded whole = decode(intact);
  const Decoded decoded = decode(without_idr);
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  ASSERT_FALSE(decoded.pictures.empty());
  // Once refreshed, the pictures are the stream's own.
  EXPECT_TRUE(same_last(decoded.pictures, whole.pictures, 30));
  if (under_wine()) {
    // Wine's decoder gives out the pictures before the refresh is complete too, gray where it
    // has not reached yet.
    EXPECT_GE(decoded.pictures.size() + 1, whole.pictures.size());
  } else {
    // libavcodec waits for the first refresh to complete, as ffmpeg's own player does.
    EXPECT_LE(decoded.pictures.size(), whole.pictures.size() - 30);
  }
}

}  // namespace
}  // namespace orvelle::media
