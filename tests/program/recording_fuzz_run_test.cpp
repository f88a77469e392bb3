// A bounded, deterministic run of the recording fuzz target (the libFuzzer build explores
// further): random and mutated access units and parameter sets of every length near the
// limits, with a sample of the written files read back by ffprobe.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "orvelle/media/mp4.h"
#include "saving_fuzz.h"
#include "test_support.h"

namespace orvelle::program {
namespace {

using testing::ByteVector;

class Input {
 public:
  Input(std::uint8_t rotation, std::uint16_t width, std::uint16_t height)
      : bytes_{rotation, std::uint8_t(width >> 8), std::uint8_t(width), std::uint8_t(height >> 8),
               std::uint8_t(height)} {}
  void unit(std::uint8_t time_step, const ByteVector& access_unit) {
    std::size_t n = access_unit.size();
    bytes_.insert(bytes_.end(), {time_step, std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    bytes_.insert(bytes_.end(), access_unit.begin(), access_unit.end());
  }
  std::vector<fuzz::FinishedRecording> run() const { return fuzz::record_input(bytes_.data(), bytes_.size()); }

 private:
  ByteVector bytes_;
};

ByteVector mutate(ByteVector unit, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  if (unit.empty()) return unit;
  std::uniform_int_distribution<std::size_t> pos(0, unit.size() - 1);
  switch (kind(rng)) {
    case 0: unit[pos(rng)] ^= std::uint8_t(1u << (rng() % 8)); break;        // flip a bit
    case 1: unit.resize(pos(rng)); break;                                       // truncate
    case 2: unit.insert(unit.begin() + pos(rng), {0, 0, 1}); break;             // extra start code
    case 3: unit[pos(rng)] = std::uint8_t(rng()); break;                     // random byte
    default: {  // repeat a head
      ByteVector head(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(pos(rng)));
      unit.insert(unit.end(), head.begin(), head.end());
    }
  }
  return unit;
}

ByteVector parameter_set_unit(std::uint8_t header, std::size_t length, const ByteVector& idr) {
  ByteVector out{0, 0, 0, 1, header, 0x64, 0x00, 0x1F};
  out.resize(4 + std::max<std::size_t>(length, 1), 0xAC);
  out.resize(4 + length);
  out.insert(out.end(), {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80});
  out.insert(out.end(), idr.begin(), idr.end());
  return out;
}

TEST(RecordingFuzzRun, SurvivesHostileUnitsAndWritesReadableFiles) {
  const auto& stream = testing::h264_stream(64, 48, 12, 4);
  std::mt19937 random(20261216);
  testing::TempDir dir;
  int probed = 0;

  for (int round = 0; round < 300; ++round) {
    Input input{std::uint8_t(random()), std::uint16_t(random()), std::uint16_t(random())};
    const bool clean = round % 10 == 0;
    for (const auto& unit : stream.units) {
      input.unit(std::uint8_t(random() % 64), clean ? unit : mutate(unit, random));
    }
    if (round % 3 == 0) {
      ByteVector noise(random() % 300);
      for (auto& b : noise) b = std::uint8_t(random());
      input.unit(std::uint8_t(random()), noise);
    }
    auto recordings = input.run();
    if (clean) {
      ASSERT_FALSE(recordings.empty()) << "round " << round;
    }

    // Every tenth file is read back: the container must be readable, with every sample.
    for (std::size_t i = 0; i < recordings.size() && round % 10 == 0; ++i) {
      auto file = dir.path() / fmt::format("r{}-{}.mp4", round, i);
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(recordings[i].bytes.data()),
                 static_cast<std::streamsize>(recordings[i].bytes.size()));
      auto frames = testing::run(fmt::format(
          "ffprobe -v quiet -select_streams v:0 -show_entries stream=codec_name,nb_frames -of default=nw=1 {}",
          testing::quote(file)));
      ASSERT_TRUE(frames) << file;
      EXPECT_NE(frames->find("codec_name=h264\n"), std::string::npos) << *frames;
      EXPECT_NE(frames->find(fmt::format("nb_frames={}\n", recordings[i].samples)), std::string::npos) << *frames;
      ++probed;
    }
  }
  EXPECT_GT(probed, 20);

  // Parameter sets of every length near the avcC limit, and the short ones.
  const ByteVector idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  for (std::size_t length : {0, 1, 2, 3, 4, 5, 8, 65533, 65534, 65535, 65536, 65537, 100000}) {
    for (std::uint8_t header : {0x67, 0x68}) {
      Input input(1, 1170, 2532);
      input.unit(1, parameter_set_unit(header, length, idr));
      input.unit(33, parameter_set_unit(header, length, idr));
      auto recordings = input.run();
      // Only an SPS of 4 to 65535 bytes can start a file.
      bool starts = header == 0x67 && length >= 4 && length <= os::MAX_PARAMETER_SET_LEN;
      EXPECT_EQ(recordings.size(), starts ? 1u : 0u) << "header " << int(header) << " length " << length;
    }
  }
}

}  // namespace
}  // namespace orvelle::program
