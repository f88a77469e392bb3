// Real H.264 through the system encoder and decoder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "orvelle/media/decoder.h"
#include "media_stream.h"
#include "orvelle/media/picture.h"

namespace orvelle::media {
namespace {

using testing::encode_pattern;
using testing::EncodedUnit;

// Feeds every unit; returns the pictures of each unit, or the first error's unit index.
struct Fed {
  std::vector<std::vector<Nv12Picture>> per_unit;
  std::vector<std::size_t> failed;
};

Fed feed_all(H264Decoder& decoder, const std::vector<EncodedUnit>& units) {
  Fed fed;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::vector<Nv12Picture> pictures;
    if (!decoder.feed(static_cast<std::int64_t>(units[i].time_us * 10), units[i].bytes, pictures))
      fed.failed.push_back(i);
    fed.per_unit.push_back(std::move(pictures));
  }
  return fed;
}

// The decoded picture, converted, against the source pattern, converted by the same code:
// only the codec's loss lies between them.
void expect_close_to_pattern(const Nv12Picture& decoded, std::uint64_t frame, std::uint32_t width,
                             std::uint32_t height) {
  Nv12Picture source{link::test_pattern(frame, width, height), width, height, width, height};
  auto want = nv12_to_rgba(source, 0);
  auto got = nv12_to_rgba(decoded, 0);
  ASSERT_TRUE(want && got);
  ASSERT_EQ(got->width, width);
  ASSERT_EQ(got->height, height);
  // Points inside flat areas of the ramp and the bar, corners included: a wrong stride or
  // crop shifts them by whole rows or columns.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> points = {
      {2, 2}, {width - 3, 2}, {2, height - 3}, {width - 3, height - 3}, {width / 2 + 5, height / 2 + 5}};
  const std::uint32_t bar = static_cast<std::uint32_t>((width - frame * 12 % width) % width);
  points.push_back({(bar + 40) % width, height / 3});
  for (auto [x, y] : points) {
    for (int c = 0; c < 3; ++c) {
      std::size_t at = (std::size_t{y} * width + x) * 4 + c;
      EXPECT_NEAR(got->rgba[at], want->rgba[at], 24)
          << "frame " << frame << " at " << x << "," << y << " channel " << c;
    }
  }
}

TEST(DecoderRoundTrip, PicturesHaveTheSentSizeAndColours) {
  auto units = encode_pattern(1280, 720, 12);
  ASSERT_EQ(units.size(), 12u);  // no encoder delay: one unit per picture
  auto decoder = H264Decoder::create();
  ASSERT_TRUE(decoder) << decoder.error().message();
  Fed fed = feed_all(*decoder, units);
  EXPECT_TRUE(fed.failed.empty());
  for (std::size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(fed.per_unit[i].size(), 1u) << "unit " << i;  // low delay: the picture comes out at once
    const Nv12Picture& picture = fed.per_unit[i][0];
    EXPECT_EQ(picture.width, 1280u);
    EXPECT_EQ(picture.height, 720u);
    EXPECT_TRUE(check_layout(picture));
    EXPECT_TRUE(picture.data.empty()) << "unit " << i << ": copied out of the decoder's memory";
    // Every picture is still held: the decoder wrote none of the later ones into its memory.
    expect_close_to_pattern(picture, i, 1280, 720);
  }
}

TEST(DecoderRoundTrip, SizeThatIsNoMultipleOfSixteenIsCroppedNotShifted) {
  auto units = encode_pattern(1170, 2532, 3);
  auto decoder = H264Decoder::create();
  ASSERT_TRUE(decoder) << decoder.error().message();
  Fed fed = feed_all(*decoder, units);
  ASSERT_TRUE(fed.failed.empty());
  ASSERT_EQ(fed.per_unit.back().size(), 1u);
  const Nv12Picture& picture = fed.per_unit.back()[0];
  EXPECT_EQ(picture.width, 1170u);
  EXPECT_EQ(picture.height, 2532u);
  EXPECT_GE(picture.stride, 1170u);
  EXPECT_GE(picture.coded_height, 2532u);
  expect_close_to_pattern(picture, 2, 1170, 2532);
}

TEST(DecoderRoundTrip, EmptyUnitGivesNoPictureAndNoError) {
  auto units = encode_pattern(320, 240, 3);
  auto decoder = H264Decoder::create();
  ASSERT_TRUE(decoder);
  std::vector<Nv12Picture> pictures;
  ASSERT_TRUE(decoder->feed(0, {}, pictures));  // before any picture
  ASSERT_TRUE(decoder->feed(static_cast<std::int64_t>(units[0].time_us * 10), units[0].bytes, pictures));
  ASSERT_TRUE(decoder->feed(1, {}, pictures));  // between pictures: must not end the stream
  ASSERT_TRUE(decoder->feed(static_cast<std::int64_t>(units[1].time_us * 10), units[1].bytes, pictures));
  EXPECT_EQ(pictures.size(), 2u);
}

TEST(DecoderRoundTrip, FreshDecoderWaitsQuietlyForTheNextIdr) {
  auto units = encode_pattern(320, 240, 40, 20);
  std::size_t second_idr = 0;
  for (std::size_t i = 1; i < units.size() && second_idr == 0; ++i) {
    if (units[i].key_frame) second_idr = i;
  }
  ASSERT_GT(second_idr, 3u);
  auto decoder = H264Decoder::create();
  ASSERT_TRUE(decoder);
  // Joining the stream at its third picture, after its sets went by.
  std::vector<EncodedUnit> joined(units.begin() + 3, units.end());
  Fed fed = feed_all(*decoder, joined);
  EXPECT_TRUE(fed.failed.empty());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    EXPECT_EQ(fed.per_unit[i].size(), i + 3 < second_idr ? 0u : 1u) << "unit " << i + 3;
  }
}

TEST(DecoderRoundTrip, DamagedUnitIsConcealedAndThePicturesAfterItComeOut) {
  auto units = encode_pattern(320, 240, 40, 20);
  std::size_t second_idr = 1;
  while (second_idr < units.size() && !units[second_idr].key_frame) ++second_idr;
  ASSERT_LT(second_idr, units.size());
  ASSERT_GT(second_idr, 6u);
  for (std::size_t k = 8; k < units[5].bytes.size(); ++k) units[5].bytes[k] ^= 0x5a;
  auto decoder = H264Decoder::create();
  ASSERT_TRUE(decoder);
  Fed fed = feed_all(*decoder, units);
  EXPECT_TRUE(fed.failed.empty());
  for (std::size_t i = 0; i < units.size(); ++i) ASSERT_EQ(fed.per_unit[i].size(), 1u) << "unit " << i;
  // The damage is gone with the next key frame.
  expect_close_to_pattern(fed.per_unit[second_idr][0], second_idr, 320, 240);
}

TEST(DecoderRoundTrip, ResolutionChangeMidStreamChangesThePictureSize) {
  auto small = encode_pattern(320, 240, 3);
  auto large = encode_pattern(640, 360, 3);
  for (auto& unit : large) unit.time_us += 100'000;
  std::vector<EncodedUnit> units = small;
  units.insert(units.end(), large.begin(), large.end());
  auto decoder = H264Decoder::create();
  ASSERT_TRUE(decoder);
  Fed fed = feed_all(*decoder, units);
  ASSERT_TRUE(fed.failed.empty());
  for (std::size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(fed.per_unit[i].size(), 1u) << "unit " << i;
    const Nv12Picture& picture = fed.per_unit[i][0];
    EXPECT_EQ(picture.width, i < 3 ? 320u : 640u);
    EXPECT_EQ(picture.height, i < 3 ? 240u : 360u);
    EXPECT_TRUE(check_layout(picture));
  }
  expect_close_to_pattern(fed.per_unit[4][0], 1, 640, 360);
}

TEST(EncoderSettings, EveryIdrCarriesItsParameterSetsAndThereAreNoBFrames) {
  auto units = encode_pattern(320, 240, 45, 15);
  ASSERT_EQ(units.size(), 45u);
  std::size_t key_frames = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].time_us, i * 333'333 / 10);  // output order is input order
    if (!units[i].key_frame) continue;
    ++key_frames;
    EXPECT_TRUE(link::holds_sps(units[i].bytes)) << "unit " << i;
  }
  EXPECT_GE(key_frames, 3u);
  EXPECT_TRUE(units[0].key_frame);
}

}  // namespace
}  // namespace orvelle::media
