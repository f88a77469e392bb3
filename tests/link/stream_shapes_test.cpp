// Streams shaped as phones send them, made by ffmpeg with libx264 at test time
// (make_h264_streams.sh), through a real session with the program's own decoder and recording
// step. A phone written from the wire format sends each shape; every picture shown must be the
// one ffmpeg decodes from the same bytes, and a recording started halfway must pass ffprobe and
// ffmpeg with one sample per picture and the stream's duration. The last argument is the
// folder of the streams.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "fake_phone.h"
#include "loopback_session.h"
#include "orvelle/link/session.h"
#include "orvelle/link/session_media.h"
#include "orvelle/media/decoder.h"
#include "orvelle/media/picture.h"
#include "orvelle/os/socket.h"
#include "test_support.h"

namespace orvelle::link {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using orvelle::testing::quote;
using orvelle::testing::run;

constexpr std::uint32_t WIDTH = 320, HEIGHT = 240;
constexpr std::uint64_t FRAME_US = 33'333;
constexpr std::uint64_t FIRST_TIME_US = 1'000'000;

std::filesystem::path streams_folder() {
  const std::vector<std::string> args = ::testing::internal::GetArgvs();
  for (auto arg = args.rbegin(); arg + 1 != args.rend(); ++arg) {
    if (!arg->starts_with("--gtest")) return *arg;
  }
  return {};
}

// [SECTION] The stream as the encoder wrote it

int nal_type(const Bytes& nal) { return nal.empty() ? 0 : nal[0] & 0x1f; }
bool is_slice(const Bytes& nal) { return nal_type(nal) == 1 || nal_type(nal) == 5; }
bool is_set(const Bytes& nal) { return nal_type(nal) == 7 || nal_type(nal) == 8; }
bool opens_picture(const Bytes& nal) { return nal.size() > 1 && (nal[1] & 0x80) != 0; }

// One access unit: its NAL units, start codes removed.
using Unit = std::vector<Bytes>;

// A picture where decoding can start: an IDR, or an SEI that opens with a recovery point.
bool is_key(const Unit& unit) {
  return std::any_of(unit.begin(), unit.end(), [](const Bytes& nal) {
    return nal_type(nal) == 5 || (nal_type(nal) == 6 && nal.size() > 1 && nal[1] == 6);
  });
}

std::vector<Unit> read_units(const std::string& name) {
  std::ifstream file(streams_folder() / name, std::ios::binary);
  Bytes stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(stream.empty()) << "no stream at " << (streams_folder() / name).string();
  std::vector<std::size_t> starts;  // the first byte after each start code
  for (std::size_t k = 0; k + 3 <= stream.size(); ++k) {
    if (stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1) {
      starts.push_back(k + 3);
      k += 2;
    }
  }
  std::vector<Unit> units;
  Unit unit;
  bool has_slice = false;
  for (std::size_t n = 0; n < starts.size(); ++n) {
    std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
    while (end > starts[n] && stream[end - 1] == 0) --end;
    Bytes nal(stream.begin() + static_cast<std::ptrdiff_t>(starts[n]), stream.begin() + static_cast<std::ptrdiff_t>(end));
    if (has_slice && (!is_slice(nal) || opens_picture(nal))) {
      units.push_back(std::exchange(unit, {}));
      has_slice = false;
    }
    has_slice |= is_slice(nal);
    unit.push_back(std::move(nal));
  }
  if (!unit.empty()) units.push_back(std::move(unit));
  return units;
}

// [SECTION] What the phone sends

enum class Cut {
  WholePictures,            // one access unit a message, sets with each key frame
  SetsOnlyInFirstKeyFrame,  // later key frames come without SPS and PPS
  SetsAloneBeforeKeyFrames, // SPS and PPS in a message of their own before each key frame
  SetsOnceAtTheStart,       // SPS and PPS in a message of their own, once
  SlicePerMessage,          // every slice in a message of its own
};

struct Message {
  std::uint64_t time_us = 0;
  Bytes bytes;  // Annex B
  std::size_t picture = 0;  // the access unit it belongs to
};

void append_nal(Bytes& out, const Bytes& nal) {
  out.insert(out.end(), {0, 0, 0, 1});
  out.insert(out.end(), nal.begin(), nal.end());
}

std::vector<Message> cut(const std::vector<Unit>& units, const std::vector<std::uint64_t>& times, Cut how) {
  std::vector<Message> messages;
  for (std::size_t i = 0; i < units.size(); ++i) {
    Bytes sets, rest;
    for (const Bytes& nal : units[i]) append_nal(is_set(nal) ? sets : rest, nal);
    auto send = [&](Bytes bytes) {
      if (!bytes.empty()) messages.push_back({times[i], std::move(bytes), i});
    };
    switch (how) {
      case Cut::WholePictures: {
        Bytes all;
        for (const Bytes& nal : units[i]) append_nal(all, nal);
        send(all);
        break;
      }
      case Cut::SetsOnlyInFirstKeyFrame:
        if (i == 0) {
          Bytes all;
          for (const Bytes& nal : units[i]) append_nal(all, nal);
          send(all);
        } else {
          send(rest);
        }
        break;
      case Cut::SetsAloneBeforeKeyFrames:
        send(sets);
        send(rest);
        break;
      case Cut::SetsOnceAtTheStart:
        if (i == 0) send(sets);
        send(rest);
        break;
      case Cut::SlicePerMessage: {
        Bytes part;
        for (const Bytes& nal : units[i]) {
          append_nal(part, nal);
          if (is_slice(nal)) send(std::exchange(part, {}));
        }
        break;
      }
    }
  }
  return messages;
}

// [SECTION] Pictures compared by their bytes

std::uint64_t hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// What ffmpeg decodes from a file, one thread (its error concealment then matches the
// program's), each picture converted to RGBA by the program's own conversion.
std::vector<std::uint64_t> ffmpeg_pictures(const std::filesystem::path& file, const std::filesystem::path& work) {
  const std::filesystem::path raw = work / (file.filename().string() + ".yuv");
  auto decoded = run(fmt::format("ffmpeg -nostdin -v quiet -threads 1 -noautorotate -i {} -fps_mode passthrough "
                                 "-f rawvideo -pix_fmt yuv420p -y {}",
                                 quote(file), quote(raw)));
  EXPECT_TRUE(decoded) << "ffmpeg could not decode " << file;
  Bytes frames = orvelle::testing::read_bytes(raw);
  const std::size_t size = std::size_t{WIDTH} * HEIGHT * 3 / 2;
  std::vector<std::uint64_t> pictures;
  for (std::size_t at = 0; at + size <= frames.size(); at += size) {
    media::Nv12Picture picture{Bytes(frames.begin() + static_cast<std::ptrdiff_t>(at),
                                     frames.begin() + static_cast<std::ptrdiff_t>(at + size)),
                               WIDTH, HEIGHT, WIDTH, HEIGHT, media::Nv12Picture::Chroma::Planar};
    auto rgba = media::nv12_to_rgba(picture, 0);
    EXPECT_TRUE(rgba);
    if (rgba) pictures.push_back(hash(rgba->rgba));
  }
  return pictures;
}

// [SECTION] The shapes

struct Shape {
  const char* name;
  const char* stream;
  Cut how;
  std::size_t record_from;  // the picture before whose first message the recording is asked for
  std::ptrdiff_t damaged_picture = -1;  // a P picture whose slice data get bytes flipped
  bool drop_idr = false;                // the first IDR slice left out: no IDR at all
  bool presentation_times = false;      // time stamps from b_frames.pts, as the encoder gave them
  // Pictures the session shows that ffmpeg does not: a phone that cuts a picture into messages
  // is found out at its first one, which is decoded cut short before it is decoded whole.
  std::size_t shown_before = 0;
  // The last pictures that a decoder holds for reordering until more come.
  std::size_t held_back = 0;
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

class StreamShape : public ::testing::TestWithParam<Shape> {
 protected:
  // The session's decoder remembers every picture that came out as its RGBA bytes' hash.
  void SetUp() override {
    state_->code.set("1234");
    SessionConfig config;
    config.media = program_session_media();
    ASSERT_NO_FATAL_FAILURE(session_.start(config, [this](const media::VideoDecoder& decoder) {
      PixelBuffer rgba;
      (void)decoder.to_rgba(0, rgba);
      shown_.push_back(hash(rgba));
    }));
    send_bytes(orvelle::testing::handshake_bytes(orvelle::testing::hello_json("Shaped phone", "1234")));
    std::uint8_t reply = 0xff;
    auto got = phone_.read_some(std::span(&reply, 1));
    ASSERT_TRUE(got && *got == 1 && reply == 0) << "the PC did not accept the phone";
  }

  void send_bytes(const Bytes& bytes) { ASSERT_TRUE(phone_.write_all(bytes)); }

  // Type, 32-bit length, then the payload: for video a 64-bit time stamp and the bytes.
  void send_video(const Message& message) {
    Bytes frame = {1};
    const std::uint32_t length = static_cast<std::uint32_t>(8 + message.bytes.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(message.time_us >> shift));
    frame.insert(frame.end(), message.bytes.begin(), message.bytes.end());
    send_bytes(frame);
  }

  // Messages are handled in order: once a turn is stored, every message before it has been
  // decoded and recorded. Turned there and back, so that a recording starts unturned.
  void settle() {
    for (std::uint8_t turn : {1, 0}) {
      send_bytes({2, 0, 0, 0, 1, turn});
      auto deadline = std::chrono::steady_clock::now() + 120s;  // only a hang
      while (state_->rotation.get() != turn) {
        ASSERT_TRUE(program::phone_connected(*state_)) << "the session ended";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the session did not handle its messages";
        std::this_thread::sleep_for(2ms);
      }
    }
  }

  Result<> finish() {
    send_bytes({9, 0, 0, 0, 0});
    return session_.join();
  }

  std::vector<std::uint64_t> shown_;  // written by the session's thread until it is joined
  orvelle::testing::LoopbackSession session_;
  program::SharedStateHandle& state_ = session_.state;
  os::Socket& phone_ = session_.phone;
};

TEST_P(StreamShape, ShowsWhatFfmpegDecodesAndRecordsEveryPictureFromAKeyFrame) {
  const Shape& shape = GetParam();
  orvelle::testing::TempDir work;
  std::vector<Unit> units = read_units(shape.stream);
  ASSERT_GE(units.size(), 60u);
  if (shape.drop_idr) {
    std::erase_if(units[0], [](const Bytes& nal) { return nal_type(nal) == 5; });
    ASSERT_FALSE(units[0].empty());
    ASSERT_TRUE(std::none_of(units.begin(), units.end(), [](const Unit& u) {
      return std::any_of(u.begin(), u.end(), [](const Bytes& nal) { return nal_type(nal) == 5; });
    }));
  }
  if (shape.damaged_picture >= 0) {
    Unit& unit = units[static_cast<std::size_t>(shape.damaged_picture)];
    auto slice = std::find_if(unit.begin(), unit.end(), [](const Bytes& nal) { return nal_type(nal) == 1; });
    ASSERT_NE(slice, unit.end());
    ASSERT_GT(slice->size(), 60u);
    for (std::size_t k = slice->size() / 3; k < slice->size() / 3 + 40; ++k) (*slice)[k] ^= 0x5a;
  }
  std::vector<std::uint64_t> times;
  if (shape.presentation_times) {
    std::ifstream file(streams_folder() / "b_frames.pts");
    for (std::uint64_t t; file >> t;) times.push_back(FIRST_TIME_US + t);
    ASSERT_EQ(times.size(), units.size());
  } else {
    for (std::size_t i = 0; i < units.size(); ++i) times.push_back(FIRST_TIME_US + i * FRAME_US);
  }
  const std::vector<Message> messages = cut(units, times, shape.how);

  // The bytes the phone sends, as one stream, for ffmpeg.
  const std::filesystem::path sent = work.path() / "sent.h264";
  {
    std::ofstream out(sent, std::ios::binary);
    for (const Message& m : messages) out.write(reinterpret_cast<const char*>(m.bytes.data()), std::streamsize(m.bytes.size()));
  }
  const std::vector<std::uint64_t> expected = ffmpeg_pictures(sent, work.path());
  ASSERT_FALSE(expected.empty());

  std::size_t next = 0;
  while (next < messages.size() && messages[next].picture < shape.record_from) send_video(messages[next++]);
  settle();
  ASSERT_FALSE(shown_.empty()) << "nothing shown before the recording was asked for";
  state_->recorder.with([&](program::Recorder& recorder) {
    recorder.dir = work.path() / "recordings";
    recorder.record_requested = true;
  });
  while (next < messages.size()) send_video(messages[next++]);
  settle();
  ASSERT_TRUE(finish());
  EXPECT_FALSE(state_->notice.get());

  // [SECTION] Shown: ffmpeg's pictures, in order, none frozen or left out.
  std::vector<std::uint64_t> shown = shown_;
  ASSERT_GE(shown.size(), shape.shown_before);
  shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shape.shown_before));
  EXPECT_LE(shown.size(), expected.size());
  EXPECT_GE(shown.size() + shape.held_back, expected.size());
  std::size_t same = 0;
  while (same < shown.size() && same < expected.size() && shown[same] == expected[same]) ++same;
  EXPECT_EQ(same, std::min(shown.size(), expected.size())) << "picture " << same << " differs from ffmpeg's";

  // [SECTION] Recorded: from the first key frame after the request to the end.
  auto status = state_->save_status.get();
  ASSERT_TRUE(status);
  ASSERT_EQ(status->kind, program::SaveStatus::Kind::RecordingSaved) << status->error;
  std::size_t first = shape.record_from;
  while (first < units.size() && !is_key(units[first])) ++first;
  ASSERT_LT(first, units.size());
  const std::size_t samples = units.size() - first;
  const std::filesystem::path recording = status->path;
  auto probed = run(fmt::format("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                "stream=codec_name,width,height,nb_frames,nb_read_packets:format=duration -of json {}",
                                quote(recording)));
  ASSERT_TRUE(probed);
  auto json = nlohmann::json::parse(*probed);
  const auto& stream = json["streams"][0];
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], WIDTH);
  EXPECT_EQ(stream["height"], HEIGHT);
  EXPECT_EQ(stream["nb_frames"], std::to_string(samples)) << "one sample per picture";
  EXPECT_EQ(stream["nb_read_packets"], std::to_string(samples));
  const double duration = std::stod(json["format"]["duration"].get<std::string>());
  EXPECT_NEAR(duration, double(samples) * FRAME_US / 1e6, double(FRAME_US) / 1e6) << "seconds";

  auto errors = run(fmt::format("ffmpeg -nostdin -v error -i {} -f null - 2>&1", quote(recording)));
  ASSERT_TRUE(errors) << "ffmpeg failed on the recording";
  EXPECT_EQ(*errors, "") << "ffmpeg's errors on the recording";
  // Shown in order: each picture's time after the one before.
  auto frame_times = run(fmt::format("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 {}",
                                     quote(recording)));
  ASSERT_TRUE(frame_times);
  std::istringstream lines(*frame_times);
  std::vector<double> presented;
  for (std::string line; std::getline(lines, line);) presented.push_back(std::stod(line));
  for (std::size_t k = 1; k < presented.size(); ++k) EXPECT_GT(presented[k], presented[k - 1]) << "frame " << k;
  // The recording's pictures are the stream's last ones. A recording that starts at a
  // recovery point shows its pictures from where the refresh is complete, at their own times.
  const std::vector<std::uint64_t> recorded = ffmpeg_pictures(recording, work.path());
  ASSERT_GE(recorded.size(), 1u);
  EXPECT_EQ(recorded.size(), presented.size());
  if (shape.drop_idr) {
    EXPECT_LT(recorded.size(), samples);
  } else {
    EXPECT_EQ(recorded.size(), samples);
  }
  const std::size_t unshown = samples - std::min(samples, recorded.size());
  EXPECT_NEAR(presented.empty() ? -1 : presented.front(), double(unshown) * FRAME_US / 1e6, 2e-3)
      << "the presentation starts at the first picture";
  ASSERT_LE(recorded.size(), expected.size());
  EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), expected.end() - static_cast<std::ptrdiff_t>(recorded.size())))
      << "the recording's pictures are not the stream's";
}

INSTANTIATE_TEST_SUITE_P(
    Phones, StreamShape,
    ::testing::Values(
        Shape{"damaged_picture_in_a_long_gop", "long_gop.h264", Cut::WholePictures, 40, 20},
        Shape{"intra_refresh_without_idr", "intra_refresh.h264", Cut::WholePictures, 50, -1, true},
        Shape{"sets_only_in_the_first_key_frame", "keyed.h264", Cut::SetsOnlyInFirstKeyFrame, 40},
        Shape{"sets_alone_before_each_key_frame", "keyed.h264", Cut::SetsAloneBeforeKeyFrames, 40},
        Shape{"sets_once_at_the_start", "keyed.h264", Cut::SetsOnceAtTheStart, 40},
        Shape{"slice_per_message", "four_slices.h264", Cut::SlicePerMessage, 10, -1, false, false, 1},
        Shape{"b_frames", "b_frames.h264", Cut::WholePictures, 10, -1, false, true, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvelle::link
