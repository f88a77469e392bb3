// The system's H.264 transforms on real streams. The test's last argument is the folder that
// make_h264_streams.sh filled: the sender's pattern at 320 x 240 (30 frames), 320 x 180 (20)
// and 640 x 360 (10).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>

#include "orvelle/media/decoder.h"
#include "orvelle/os/h264.h"
#include "orvelle/media/picture.h"
#include "orvelle/link/phone_sender.h"

namespace orvelle::link {
namespace {

// A decoder may keep up to a full picture buffer of H.264 (16 frames) until it is told the
// stream has ended, which the program never does.
constexpr std::size_t MAX_HELD_BACK = 16;

// Wine's loader sets it for every program it starts.
bool under_wine() { return std::getenv("WINELOADER") != nullptr; }

// Walks the arguments from the last one back, stopping before the program name, and returns the
// first that does not start with "--gtest". With "prog --gtest_filter=X /tmp/streams" that is
// /tmp/streams; with only flags the path is empty, so the stream names are used as they are.
std::filesystem::path streams_folder() {
  const std::vector<std::string> args = ::testing::internal::GetArgvs();
  for (auto arg = args.rbegin(); arg + 1 != args.rend(); ++arg) {
    if (!arg->starts_with("--gtest")) return *arg;
  }
  return {};
}

// One access unit per picture: the parameter sets and the one slice that follows them.
std::vector<std::vector<std::uint8_t>> read_access_units(const std::string& name) {
  // A missing file gives an empty stream: the expectation below reports it, and the function
  // returns no units.
  std::ifstream file(streams_folder() / name, std::ios::binary);
  std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(stream.empty()) << "no stream at " << (streams_folder() / name).string();
  std::vector<std::size_t> starts;  // the first byte of each start code
  // Finds each three-byte start code. A zero byte just before it is counted as part of a four-byte
  // code, so 00 00 00 01 at bytes 0..3 is matched at k = 1 and recorded as starting at 0. The k +=
  // 2 step, plus the loop's ++k, resumes the scan after the code.
  for (std::size_t k = 0; k + 3 <= stream.size(); ++k) {
    if (stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1) {
      starts.push_back(k > 0 && stream[k - 1] == 0 ? k - 1 : k);
      k += 2;
    }
  }
  std::vector<std::vector<std::uint8_t>> units;
  std::vector<std::uint8_t> unit;
  // NAL units gather into one buffer until a slice (types 1 to 5) closes it. Parameter sets and
  // any other NAL units therefore ride in front of the next slice. Anything after the last slice
  // is never pushed.
  for (std::size_t n = 0; n < starts.size(); ++n) {
    std::size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
    unit.insert(unit.end(), stream.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                stream.begin() + static_cast<std::ptrdiff_t>(end));
    // A 01 at offset 2 means a three-byte code, otherwise four. A code with no byte after it
    // yields type 0, which closes no unit.
    std::size_t header = starts[n] + (stream[starts[n] + 2] == 1 ? 3 : 4);
    int type = header < end ? stream[header] & 0x1f : 0;
    if (type >= 1 && type <= 5) units.push_back(std::exchange(unit, {}));
  }
  return units;
}

// Media work happens on a thread of its own, prepared as a connection thread is.
void on_media_thread(const std::function<void()>& work) {
  // The work captures by reference and runs before join returns. Media start-up is called twice on
  // the same thread, and both calls must succeed. A failed assertion here only leaves the thread's
  // lambda, so the work is skipped.
  std::thread thread([&] {
    auto started = os::start_media();
    ASSERT_TRUE(started) << started.error().message();
    auto again = os::start_media();
    ASSERT_TRUE(again) << again.error().message();
    work();
  });
  thread.join();
}

// Collects every error message instead of stopping at the first, so a test can check the pictures
// that did come out.
struct Decoded {
  std::vector<media::Nv12Picture> pictures;
  std::vector<std::string> errors;
};

// Feeds every unit with the session's times, an empty unit before each one when asked.
Decoded decode_all(const std::vector<std::vector<std::uint8_t>>& units, bool empty_units = false) {
  Decoded decoded;
  on_media_thread([&] {
    auto decoder = media::H264Decoder::create();
    ASSERT_TRUE(decoder) << decoder.error().message();
    // Unit i is stamped i × TEST_FRAME_DURATION, and its empty unit gets the same time. The final
    // drain hands over the pictures the decoder still holds.
    for (std::size_t i = 0; i < units.size(); ++i) {
      const auto time = static_cast<std::int64_t>(i) * TEST_FRAME_DURATION;
      if (empty_units) {
        if (auto fed = decoder->feed(time, {}, decoded.pictures); !fed) decoded.errors.push_back(fed.error().message());
      }
      if (auto fed = decoder->feed(time, units[i], decoded.pictures); !fed) {
        decoded.errors.push_back(fmt::format("unit {}: {}", i, fed.error().message()));
      }
    }
    if (auto drained = decoder->drain(decoded.pictures); !drained) decoded.errors.push_back(drained.error().message());
  });
  return decoded;
}

// Rows at the top, middle and bottom, every column away from the bar's edges, and chroma rows
// likewise: a wrong stride, row count or crop moves them onto other parts of the pattern.
void expect_pattern(const media::Nv12Picture& picture, std::uint64_t frame, std::uint32_t width, std::uint32_t height) {
  // Checks the size and layout before any pixel is read, so the indexing below stays inside the
  // buffer.
  ASSERT_EQ(picture.width, width) << "frame " << frame;
  ASSERT_EQ(picture.height, height) << "frame " << frame;
  ASSERT_TRUE(media::check_layout(picture)) << "frame " << frame;
  ASSERT_GE(picture.stride, width);
  ASSERT_GE(picture.coded_height, height);
  const std::vector<std::uint8_t> source = test_pattern(frame, width, height);
  // The moving bar covers columns c with (c + 12·frame) mod width < 80. Columns within 4 of an
  // edge, with wrap-around, are skipped. For example, at width 320 and frame 1 the bar is columns
  // 0..67 and 308..319, so x = 66 is skipped because x + 2 = 68 lies outside.
  auto near_bar_edge = [&](std::uint32_t x) {
    for (std::uint32_t d = 0; d <= 4; ++d) {
      std::uint32_t left = (x + width - d) % width, right = (x + d) % width;
      auto in_bar = [&](std::uint32_t c) { return (c + 12 * frame) % width < 80; };
      if (in_bar(left) != in_bar(x) || in_bar(right) != in_bar(x)) return true;
    }
    return false;
  };
  int worst = 0;
  // Luma is sampled on rows 1, the middle and height − 2, every third column. The worst difference
  // is also kept for one summary check.
  for (std::uint32_t y : {1u, height / 2, height - 2}) {
    for (std::uint32_t x = 1; x + 1 < width; x += 3) {
      if (near_bar_edge(x)) continue;
      int got = picture.data[std::size_t{y} * picture.stride + x];
      int want = source[std::size_t{y} * width + x];
      worst = std::max(worst, std::abs(got - want));
      EXPECT_NEAR(got, want, 16) << "frame " << frame << " luma at " << x << "," << y;
    }
  }
  // The chroma plane starts after stride × coded_height bytes, not after the visible height. It
  // holds interleaved U,V pairs at half the height, so pair j sits at byte 2j of its row.
  const std::size_t chroma = std::size_t{picture.stride} * picture.coded_height;
  for (std::uint32_t k : {0u, height / 4, height / 2 - 1}) {
    for (std::uint32_t j = 2; j + 2 < width / 2; j += 5) {
      const std::size_t at = chroma + std::size_t{k} * picture.stride + 2 * j;
      EXPECT_NEAR(picture.data[at], TEST_PATTERN_U, 8) << "frame " << frame << " U at " << j << "," << k;
      EXPECT_NEAR(picture.data[at + 1], TEST_PATTERN_V, 8) << "frame " << frame << " V at " << j << "," << k;
    }
  }
  EXPECT_LE(worst, 16) << "frame " << frame;
}

struct StreamCase {
  const char* name;
  bool empty_units;
};

class RealStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RealStream, PicturesComeOutInOrderWithTheVisibleSizeAndThePattern) {
  const auto units = read_access_units("small.h264");
  // The count of pictures may fall short of 30 by at most the 16 the decoder can hold back, so it
  // lies between 14 and 30. Picture k is compared with pattern frame k, which also checks the
  // order.
  ASSERT_EQ(units.size(), 30u);
  Decoded decoded = decode_all(units, GetParam().empty_units);
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  EXPECT_LE(decoded.pictures.size(), units.size());
  EXPECT_GE(decoded.pictures.size(), units.size() - MAX_HELD_BACK);
  for (std::size_t k = 0; k < decoded.pictures.size(); ++k) expect_pattern(decoded.pictures[k], k, 320, 240);
}

// Each instance takes its case's name as its test-name suffix.
INSTANTIATE_TEST_SUITE_P(H264Decoder, RealStream,
                         ::testing::Values(StreamCase{"units_only", false}, StreamCase{"empty_unit_before_each", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(H264Decoder, HeightThatIsNoMultipleOfSixteenIsCroppedNotShifted) {
  const auto units = read_access_units("cropped.h264");
  ASSERT_EQ(units.size(), 20u);
  Decoded decoded = decode_all(units);
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  ASSERT_FALSE(decoded.pictures.empty());
  const media::Nv12Picture& first = decoded.pictures.front();
  // 180 rows round up to 12 macroblocks of 16, which gives 192 stored rows.
  EXPECT_EQ(first.coded_height, 192u);
  // Under Wine the first picture may report all 192 rows as visible. Only its top 180 rows are
  // then checked against the pattern before the test is skipped.
  if (under_wine() && first.height == first.coded_height) {
    // The rows that are the picture still must sit where the pattern has them.
    media::Nv12Picture visible = first;
    visible.height = 180;
    expect_pattern(visible, 0, 320, 180);
    GTEST_SKIP() << "Wine's decoder gives its output type no display aperture, so all 192 stored rows count as "
                    "visible";
  }
  for (std::size_t k = 0; k < decoded.pictures.size(); ++k) expect_pattern(decoded.pictures[k], k, 320, 180);
}

TEST(H264Decoder, NewSizeMidStreamComesAfterThePicturesOfTheOldOne) {
  auto units = read_access_units("small.h264");
  const std::size_t small_count = units.size();
  auto large = read_access_units("large.h264");
  ASSERT_EQ(large.size(), 10u);
  units.insert(units.end(), large.begin(), large.end());
  Decoded decoded = decode_all(units);
  std::size_t first_large = 0;
  while (first_large < decoded.pictures.size() && decoded.pictures[first_large].width == 320) ++first_large;
  EXPECT_GE(first_large, small_count - MAX_HELD_BACK);
  EXPECT_LE(first_large, small_count);
  for (std::size_t k = 0; k < first_large; ++k) expect_pattern(decoded.pictures[k], k, 320, 240);
  if (under_wine() && first_large == decoded.pictures.size() && !decoded.errors.empty()) {
    GTEST_SKIP() << "Wine's decoder fails on a new picture size instead of announcing it: " << decoded.errors.front();
  }
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  ASSERT_GT(decoded.pictures.size(), first_large) << "no picture of the new size";
  for (std::size_t k = first_large; k < decoded.pictures.size(); ++k) {
    // Large pictures are numbered from their own first one, matching the pattern frames the large
    // stream was made from.
    expect_pattern(decoded.pictures[k], k - first_large, 640, 360);
  }
}

// The system may lack an encoder. A failure must then carry exactly two links: the label, and the
// system text ending in an eight-digit hex code, which may be wrapped in parentheses.
TEST(H264Encoder, CreationGivesAnEncoderOrTheLabelledSystemError) {
  on_media_thread([] {
    os::H264EncoderSettings settings{TEST_WIDTH, TEST_HEIGHT};
    auto encoder = os::H264EncoderTransform::create(settings);
    if (encoder) {
      EXPECT_NE(encoder->get(), nullptr);
      return;
    }
    const auto& chain = encoder.error().chain();
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "H.264 encoder");
    // The system's text and the code, or the code alone.
    EXPECT_TRUE(std::regex_search(chain[1], std::regex("(^| \\()0x[0-9A-F]{8}\\)?$"))) << chain[1];
  });
}

TEST(H264Encoder, SizesItCannotTakeAreRefusedWithTheirValues) {
  struct Case {
    std::uint32_t width, height, frame_rate;
  };
  // Each case has one value that is zero, one dimension off by one, or a size of 8192 × 4096. The
  // refusal message repeats all three values; for example {1281, 720, 30} gives "encode:
  // unsupported picture 1281 x 720 at 30 fps".
  const Case cases[] = {{0, 720, 30}, {1280, 0, 30}, {1281, 720, 30}, {1280, 721, 30}, {1280, 720, 0},
                        {8192, 4096, 30}};
  on_media_thread([&] {
    for (const Case& c : cases) {
      os::H264EncoderSettings settings{c.width, c.height, c.frame_rate};
      auto encoder = os::H264EncoderTransform::create(settings);
      // An accepted case ends the whole lambda, so the remaining cases are not tried.
      ASSERT_FALSE(encoder) << c.width << " x " << c.height;
      EXPECT_EQ(encoder.error().message(),
                fmt::format("encode: unsupported picture {} x {} at {} fps", c.width, c.height, c.frame_rate));
    }
  });
}

TEST(H264Encoder, PatternSurvivesTheRoundTripThroughTheSystemDecoder) {
  constexpr std::uint32_t width = 320, height = 180, frames = 12;
  // A missing encoder is recorded on the media thread. The skip is issued only after that thread
  // has been joined.
  std::string missing;
  on_media_thread([&] {
    os::H264EncoderSettings settings{width, height};
    auto encoder = os::H264EncoderTransform::create(settings);
    if (!encoder) {
      missing = encoder.error().chain().back();
      return;
    }
    auto decoder = media::H264Decoder::create();
    ASSERT_TRUE(decoder) << decoder.error().message();
    const std::vector<std::uint8_t> header = (*encoder)->sequence_header();
    std::vector<media::Nv12Picture> pictures;
    std::size_t units = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
      const std::int64_t time = std::int64_t{i} * TEST_FRAME_DURATION;
      ASSERT_TRUE((*encoder)->process_input(test_pattern(i, width, height), time, TEST_FRAME_DURATION));
      // Takes every ready output after each input until process_output yields no sample. If the
      // first unit, which must be a key frame, lacks an SPS, the sequence header goes in front of
      // it so the decoder can start.
      while (true) {
        auto sample = (*encoder)->process_output();
        ASSERT_TRUE(sample) << sample.error().message();
        if (!*sample) break;
        std::vector<std::uint8_t> unit;
        if (units == 0) {
          EXPECT_TRUE((*sample)->key_frame);
          if (!holds_sps((*sample)->bytes)) unit = header;
        }
        unit.insert(unit.end(), (*sample)->bytes.begin(), (*sample)->bytes.end());
        EXPECT_TRUE(holds_sps(unit) || units > 0);
        // A sample without a time is fed at its input's time.
        ASSERT_TRUE(decoder->feed((*sample)->time.value_or(time), unit, pictures));
        ++units;
      }
    }
    ASSERT_TRUE(decoder->drain(pictures));
    ASSERT_GT(units, 0u);
    ASSERT_FALSE(pictures.empty());
    for (std::size_t k = 0; k < pictures.size(); ++k) expect_pattern(pictures[k], k, width, height);
  });
  if (!missing.empty()) GTEST_SKIP() << "no H.264 encoder transform is registered (Wine registers none): " << missing;
}

}  // namespace
}  // namespace orvelle::link
