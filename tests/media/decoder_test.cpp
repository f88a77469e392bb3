// The decoder logic above the system decoder, against a scripted transform.
#include <gtest/gtest.h>

#include <deque>

#include "orvelle/media/decoder.h"

namespace orvelle::media {
namespace {

using Transform = os::H264DecoderTransform;

// Plays back a script: input answers, outputs, and the output type after each stream change.
class ScriptedTransform final : public Transform {
 public:
  // Answers for process_input, in order; when none are left the input is taken (true), and false
  // stands for a refusal.
  std::deque<Result<bool>> inputs;
  std::deque<Result<Output>> outputs;  // empty: NeedMoreInput
  // Output types handed out one per output_type call; a successful one also becomes current, which
  // is returned once the queue is empty.
  std::deque<Result<os::H264OutputType>> types;
  // The time of every process_input call, refused ones included, so a retry of the same unit shows
  // up twice.
  std::vector<std::int64_t> input_times;
  os::H264OutputType current;

  Result<bool> process_input(std::span<const std::uint8_t>, std::int64_t time) override {
    input_times.push_back(time);
    if (inputs.empty()) return true;
    auto answer = std::move(inputs.front());
    inputs.pop_front();
    return answer;
  }
  Result<Output> process_output() override {
    if (outputs.empty()) return NeedMoreInput{};
    auto output = std::move(outputs.front());
    outputs.pop_front();
    return output;
  }
  Result<os::H264OutputType> output_type() override {
    if (!types.empty()) {
      auto type = std::move(types.front());
      types.pop_front();
      // An error is returned but leaves the current type as it was.
      if (type) current = *type;
      return type;
    }
    return current;
  }
};

// Four bytes of the tag, so a picture is told apart by its first byte.
Transform::Output picture_bytes(std::uint8_t tag) { return std::vector<std::uint8_t>(4, tag); }

// NAL units of a 320 x 240 baseline stream: its SPS and PPS, an IDR slice and a P slice, each
// opening its picture, and a slice whose header holds a slice type that does not exist.
const std::vector<std::uint8_t> SPS = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x0d, 0xd9, 0x01, 0x41, 0xfb, 0x01, 0x10, 0x00,
                                       0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0xc0, 0xf1, 0x42, 0xa4, 0x80};
const std::vector<std::uint8_t> PPS = {0, 0, 0, 1, 0x68, 0xcb, 0x83, 0xcb, 0x20};
const std::vector<std::uint8_t> IDR = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x09, 0xf1};
const std::vector<std::uint8_t> SLICE = {0, 0, 0, 1, 0x41, 0x9a, 0x38, 0x13, 0xe5};
const std::vector<std::uint8_t> NO_SUCH_SLICE_TYPE = {0, 0, 0, 1, 0x41, 0x85, 0x40, 0x12, 0x34};
const std::vector<std::uint8_t> SEI = {0, 0, 0, 1, 0x06, 0x06, 0x01, 0xc4, 0x80};
const std::vector<std::uint8_t> AUD = {0, 0, 0, 1, 0x09, 0xf0};

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A unit that reaches the system decoder.
const std::vector<std::uint8_t> PICTURE = joined({SPS, PPS, IDR});

// Records what reaches the system decoder.
class RecordingTransform final : public Transform {
 public:
  // Copies each unit the decoder passes on, accepts every one and never gives a picture, so only
  // the decoder's filtering shows.
  std::vector<std::vector<std::uint8_t>> given;
  Result<bool> process_input(std::span<const std::uint8_t> unit, std::int64_t) override {
    given.emplace_back(unit.begin(), unit.end());
    return true;
  }
  Result<Output> process_output() override { return NeedMoreInput{}; }
  Result<os::H264OutputType> output_type() override { return os::H264OutputType{}; }
};

struct FeedCase {
  const char* name;
  std::vector<std::vector<std::uint8_t>> units;
  std::vector<std::vector<std::uint8_t>> given;  // what the system decoder receives
  // How many feed calls in the case returned an error.
  std::size_t failures = 0;
};

// Withheld units cost nothing. Sets, SEI and delimiters alone are not passed on, and no slice goes
// in until both an SPS and a PPS have come, even in separate units. The IDR goes on alone, with no
// sets put in front. An unreadable slice header is the only failure, and the unit after it still
// goes in.
TEST(H264Decoder, OnlyUnitsWithADecodableSliceAfterTheSetsReachTheSystemDecoder) {
  const FeedCase cases[] = {
      {"a key frame with its sets", {joined({SPS, PPS, IDR}), SLICE}, {joined({SPS, PPS, IDR}), SLICE}},
      {"units without a slice", {joined({SPS, PPS}), SEI, AUD, joined({IDR})}, {IDR}},
      {"slices before the stream's sets", {SLICE, joined({SPS, SLICE}), joined({PPS, IDR})}, {joined({PPS, IDR})}},
      {"an unreadable slice header fails, the next unit goes in",
       {joined({SPS, PPS, IDR}), NO_SUCH_SLICE_TYPE, SLICE},
       {joined({SPS, PPS, IDR}), SLICE},
       1},
  };
  for (const auto& c : cases) {
    auto transform = std::make_unique<RecordingTransform>();
    // Kept before ownership moves into create, to read what was given afterwards.
    auto* seen = transform.get();
    auto decoder = H264Decoder::create(std::move(transform));
    ASSERT_TRUE(decoder);
    std::vector<Nv12Picture> pictures;
    std::size_t failures = 0;
    // feed's result converts to false on failure, so each failed unit adds one.
    for (const auto& unit : c.units) failures += decoder->feed(0, unit, pictures) ? 0 : 1;
    EXPECT_EQ(seen->given, c.given) << c.name;
    EXPECT_EQ(failures, c.failures) << c.name;
  }
}

// Builds an output type from width, height, and an optional stride and aperture, in that order.
os::H264OutputType type(std::uint32_t w, std::uint32_t h, std::optional<std::int32_t> stride = std::nullopt,
                        std::optional<std::pair<std::int32_t, std::int32_t>> aperture = std::nullopt) {
  return {w, h, stride, aperture};
}

struct OutputTypeCase {
  const char* name;
  os::H264OutputType type;
  // Expected visible width and height, row stride and number of stored rows.
  std::uint32_t width, height, stride, coded_height;
};

TEST(H264Decoder, OutputTypeGivesVisibleSizeStrideAndStoredRows) {
  // In the wider-stride case, 1170 x 2544 with stride 1184 and aperture 1170 x 2532 shows 1170 x
  // 2532 and stores 2544 rows of 1184. An aperture counts only when both its sides are nonzero. A
  // negative stride gives its magnitude, and a stride narrower than the width gives the width. The
  // magnitude of INT32_MIN, 2147483648, does not fit in 32 signed bits, hence the unsigned
  // expectation.
  const OutputTypeCase cases[] = {
      {"plain", type(1280, 720), 1280, 720, 1280, 720},
      {"negative stride", type(1920, 1080, -1920), 1920, 1080, 1920, 1080},
      {"stride wider than the frame", type(1170, 2544, 1184, std::pair{1170, 2532}), 1170, 2532, 1184, 2544},
      {"stride narrower than the frame", type(1280, 720, 640), 1280, 720, 1280, 720},
      {"aperture below the frame", type(1920, 1088, 1920, std::pair{1920, 1080}), 1920, 1080, 1920, 1088},
      {"aperture with no width", type(1920, 1088, 1920, std::pair{0, 1080}), 1920, 1088, 1920, 1088},
      {"aperture with no height", type(1920, 1088, 1920, std::pair{1920, 0}), 1920, 1088, 1920, 1088},
      {"no size yet", type(0, 0), 0, 0, 0, 0},
      {"most negative stride", type(64, 64, INT32_MIN), 64, 64, 2147483648u, 64},
  };
  for (const OutputTypeCase& c : cases) {
    auto transform = std::make_unique<ScriptedTransform>();
    // Queued before create, which reads the type then.
    transform->types.push_back(c.type);
    auto decoder = H264Decoder::create(std::move(transform));
    ASSERT_TRUE(decoder) << c.name;
    EXPECT_EQ(decoder->width(), c.width) << c.name;
    EXPECT_EQ(decoder->height(), c.height) << c.name;
    EXPECT_EQ(decoder->stride(), c.stride) << c.name;
    EXPECT_EQ(decoder->coded_height(), c.coded_height) << c.name;
  }
}

// create passes on the output_type error with its message unchanged.
TEST(H264Decoder, CreationFailsWithTheOutputTypeError) {
  auto transform = std::make_unique<ScriptedTransform>();
  transform->types.push_back(fail("decoder has no NV12 output"));
  auto decoder = H264Decoder::create(std::move(transform));
  ASSERT_FALSE(decoder);
  EXPECT_EQ(decoder.error().message(), "decoder has no NV12 output");
}

TEST(H264Decoder, PictureLargerThanTheCapIsAFailure) {
  auto transform = std::make_unique<ScriptedTransform>();
  auto* script = transform.get();
  auto decoder = H264Decoder::create(std::move(transform));
  ASSERT_TRUE(decoder);
  // A stream change makes the decoder read the output type again, here 4096 x 4097. feed refuses
  // that size with an error naming it, and gives no picture.
  script->outputs.push_back(Transform::Output(Transform::StreamChange{}));
  script->types.push_back(type(4096, 4097));
  std::vector<Nv12Picture> pictures;
  auto fed = decoder->feed(0, PICTURE, pictures);
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().message(), "picture too large (4096 x 4097)");
  EXPECT_TRUE(pictures.empty());
}

// The first picture drains under 320 x 240. The stream change in the same drain switches to 640 x
// 368 cropped to 640 x 360, and only the picture after it gets the new size and its 368 stored
// rows.
TEST(H264Decoder, StreamChangeInsideADrainKeepsEachPicturesOwnSize) {
  auto transform = std::make_unique<ScriptedTransform>();
  auto* script = transform.get();
  script->types.push_back(type(320, 240));
  auto decoder = H264Decoder::create(std::move(transform));
  ASSERT_TRUE(decoder);
  script->outputs.push_back(picture_bytes(1));
  script->outputs.push_back(Transform::Output(Transform::StreamChange{}));
  script->types.push_back(type(640, 368, 640, std::pair{640, 360}));
  script->outputs.push_back(picture_bytes(2));
  std::vector<Nv12Picture> pictures;
  ASSERT_TRUE(decoder->feed(0, PICTURE, pictures));
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].data[0], 1);
  EXPECT_EQ(std::pair(pictures[0].width, pictures[0].height), std::pair(320u, 240u));
  EXPECT_EQ(pictures[1].data[0], 2);
  EXPECT_EQ(std::pair(pictures[1].width, pictures[1].height), std::pair(640u, 360u));
  EXPECT_EQ(pictures[1].coded_height, 368u);
}

// A refused unit makes feed drain the waiting picture first and then give the same unit again, at
// the same time 5.
TEST(H264Decoder, RefusedInputDrainsFirstThenIsGivenAgain) {
  auto transform = std::make_unique<ScriptedTransform>();
  auto* script = transform.get();
  script->types.push_back(type(16, 16));
  auto decoder = H264Decoder::create(std::move(transform));
  ASSERT_TRUE(decoder);
  script->inputs = {Result<bool>(false), Result<bool>(true)};
  script->outputs.push_back(picture_bytes(7));  // waiting before the unit
  std::vector<Nv12Picture> pictures;
  ASSERT_TRUE(decoder->feed(5, PICTURE, pictures));
  EXPECT_EQ(script->input_times, (std::vector<std::int64_t>{5, 5}));
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].data[0], 7);

  // Refused again after the drain, the unit is not tried a third time, so feed fails.
  script->inputs = {Result<bool>(false), Result<bool>(false)};
  auto twice = decoder->feed(6, PICTURE, pictures);
  EXPECT_FALSE(twice);
}

// An output error stops the drain and is returned, yet the picture drained before it stays in
// pictures.
TEST(H264Decoder, ErrorInsideADrainKeepsThePicturesBeforeIt) {
  auto transform = std::make_unique<ScriptedTransform>();
  auto* script = transform.get();
  script->types.push_back(type(16, 16));
  auto decoder = H264Decoder::create(std::move(transform));
  ASSERT_TRUE(decoder);
  script->outputs.push_back(picture_bytes(1));
  script->outputs.push_back(fail("decode: broken"));
  std::vector<Nv12Picture> pictures;
  auto fed = decoder->feed(0, PICTURE, pictures);
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().message(), "decode: broken");
  EXPECT_EQ(pictures.size(), 1u);
}

// A 2 x 2 NV12 picture: four luma bytes of `tag`, then one U, V pair.
Transform::Output small_picture(std::uint8_t tag) { return std::vector<std::uint8_t>{tag, tag, tag, tag, 128, 128}; }

TEST(H264Decoder, DecodeKeepsTheNewestPictureAndGoesOnAfterAFailure) {
  auto transform = std::make_unique<ScriptedTransform>();
  auto* script = transform.get();
  script->types.push_back(type(2, 2));
  auto decoder = H264Decoder::create(std::move(transform));
  ASSERT_TRUE(decoder);
  // Tested through the VideoDecoder interface, which keeps the newest picture.
  VideoDecoder& seam = *decoder;
  PixelBuffer rgba;
  // Before any picture, to_rgba reports a 0 x 0 size.
  EXPECT_EQ(seam.to_rgba(0, rgba), std::pair(0u, 0u)) << "no picture yet";

  script->outputs.push_back(small_picture(16));
  script->outputs.push_back(small_picture(235));
  // Both queued pictures come out of one decode. Luma 16 turns into a first RGBA byte of 0 and 235
  // into 255, so that byte tells which picture was kept.
  auto decoded = seam.decode(PICTURE, 0);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(*decoded);
  EXPECT_EQ(seam.picture_size(), std::pair(2u, 2u));
  ASSERT_EQ(seam.to_rgba(0, rgba), std::pair(2u, 2u));
  EXPECT_EQ(rgba[0], 255) << "the newer of the two pictures is kept";

  // The scripted error from process_input makes decode fail without touching the kept picture.
  script->inputs.push_back(fail("decode: Invalid data found when processing input"));
  EXPECT_FALSE(seam.decode(SLICE, 1));
  EXPECT_EQ(seam.to_rgba(0, rgba), std::pair(2u, 2u)) << "a failure keeps the picture";
  EXPECT_EQ(rgba[0], 255);

  script->outputs.push_back(small_picture(16));
  decoded = seam.decode(SLICE, 2);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(*decoded);
  (void)seam.to_rgba(0, rgba);
  // The new tag-16 picture replaced the kept one.
  EXPECT_EQ(rgba[0], 0);

  // A picture whose bytes cannot hold its layout never becomes the kept one.
  script->outputs.push_back(std::vector<std::uint8_t>{1, 2});
  EXPECT_FALSE(seam.decode(SLICE, 3));
  (void)seam.to_rgba(0, rgba);
  EXPECT_EQ(rgba[0], 0);
}

}  // namespace
}  // namespace orvelle::media
