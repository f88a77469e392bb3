/*
 * Drives record_step one H.264 access unit at a time on a simulated 30 fps clock. It then checks
 * the MP4 files left behind, through their decoded frames, and the save statuses published. The
 * fixture points the recorder at a temporary folder with a recording requested. show_picture
 * stands for a session showing a picture, feed and step pass units in, and collect moves each
 * published status into statuses. Custom FileSink openers inject write faults, a full disk and a
 * held flush.
 */
#include "orvelle/program/recording.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "test_support.h"

namespace orvelle::program {
namespace {

using testing::ByteVector;
using testing::H264Stream;

// 33,333 µs per unit is one thirtieth of a second, rounded down.
constexpr std::uint64_t FRAME_US = 33'333;

class RecordingTest : public ::testing::Test {
 protected:
  // Every test starts with a request already made, so a file opens once a picture is shown and a
  // key frame with SPS and PPS arrives.
  void SetUp() override {
    state->recorder.with([&](Recorder& r) {
      r.dir = dir.path() / "Videos" / "Orvelle";
      r.record_requested = true;
    });
  }

  // Setting the preview frame is what lets recording begin; units stepped before it are dropped,
  // as WaitsForAShownPictureAndAKeyFrame shows.
  void show_picture(std::uint32_t width, std::uint32_t height) {
    state->frame.set(PreviewFrame{{0, 0, 0, 255}, 1, width, height, 1, 1});
  }

  // Feeds units [from, to) with 30 fps time stamps and collects the reported statuses.
  void feed(const H264Stream& stream, std::size_t from, std::size_t to,
            const os::FileOpener& open = os::create_new_file) {
    // Each unit is stepped, the clock advanced and the status collected before the next unit, so
    // every unit's status is seen on its own.
    for (std::size_t i = from; i < to; ++i) {
      step(stream.units[i], open);
      clock_us += FRAME_US;
      collect();
    }
  }
  void step(std::span<const std::uint8_t> unit, const os::FileOpener& open = os::create_new_file) {
    record_step(*state, unit, clock_us, open);
  }
  void stop() {
    stop_recording(*state);
    collect();
  }
  // Clearing after reading means a published status lands in statuses once, however often collect
  // runs.
  void collect() {
    if (auto status = state->save_status.get()) statuses.push_back(*status);
    state->save_status.set(std::nullopt);
  }
  std::vector<std::filesystem::path> saved() const {
    std::vector<std::filesystem::path> out;
    for (const auto& s : statuses) {
      if (s.kind == SaveStatus::Kind::RecordingSaved) out.push_back(s.path);
    }
    return out;
  }
  bool requested() { return state->recorder.with([](Recorder& r) { return r.record_requested; }); }
  bool writing() { return state->recorder.with([](Recorder& r) { return r.writer.has_value(); }); }

  // The decoded frames of a recording equal those of the source units it holds.
  void expect_frames(const std::filesystem::path& file, const H264Stream& stream, std::size_t from, std::size_t to) {
    auto probed = testing::probe(file);
    EXPECT_EQ(probed.errors, "") << file;
    EXPECT_EQ(probed.frames, static_cast<int>(to - from)) << file;
    auto source = testing::frame_md5s(stream.file);
    ASSERT_GE(source.size(), to);
    EXPECT_EQ(testing::frame_md5s(file), std::vector<std::string>(source.begin() + from, source.begin() + to)) << file;
  }

  testing::TempDir dir;
  SharedStateHandle state = std::make_shared<SharedState>();
  std::vector<SaveStatus> statuses;
  // Time stamps begin at 5 s: with FRAME_US, the 24th unit fed gets 5,000,000 + 23 × 33,333 =
  // 5,766,659 µs.
  std::uint64_t clock_us = 5'000'000;
};

// Twenty-four units with a key frame every ten all land in one file, and stop publishes one saved
// status while keeping record_requested set. No rotation is stored when none was set.
TEST_F(RecordingTest, RecordsEveryUnitFrameExact) {
  const auto& stream = testing::h264_stream(64, 48, 24, 10);
  show_picture(64, 48);
  feed(stream, 0, 24);
  ASSERT_TRUE(writing());
  stop();
  ASSERT_EQ(statuses.size(), 1u);
  ASSERT_EQ(statuses[0].kind, SaveStatus::Kind::RecordingSaved);
  EXPECT_TRUE(requested()) << "stopping keeps the request for the next session";
  const auto& path = statuses[0].path;
  EXPECT_EQ(path.parent_path(), dir.path() / "Videos" / "Orvelle");
  EXPECT_TRUE(path.filename().string().starts_with("Orvelle 20")) << path;
  EXPECT_EQ(path.extension(), ".mp4");
  expect_frames(path, stream, 0, 24);
  auto probed = testing::probe(path);
  EXPECT_EQ(probed.width, 64);
  EXPECT_EQ(probed.height, 48);
  EXPECT_FALSE(probed.rotation);
}

// Each turn count gets its own three-unit recording. A half turn may be reported as +180 or −180,
// so it is folded to 180 before comparing. Turn count 7 is expected to give the same angle as 3,
// and the stored width stays 64.
TEST_F(RecordingTest, RotationIsStoredAsDisplayMatrix) {
  const auto& stream = testing::h264_stream(64, 48, 3, 10);
  show_picture(64, 48);
  // ffprobe reports the counter-clockwise angle.
  const std::pair<std::uint8_t, int> cases[] = {{1, -90}, {2, 180}, {3, 90}, {7, 90}};
  for (auto [turns, degrees] : cases) {
    state->rotation.set(turns);
    feed(stream, 0, 3);
    stop();
    ASSERT_EQ(saved().size(), 1u);
    auto probed = testing::probe(saved()[0]);
    EXPECT_EQ(probed.errors, "");
    ASSERT_TRUE(probed.rotation) << int(turns);
    EXPECT_EQ(std::abs(*probed.rotation) == 180 ? 180 : *probed.rotation, degrees) << int(turns);
    EXPECT_EQ(probed.width, 64);
    statuses.clear();
  }
}

// Units 0–2 arrive before any picture and units 3–4 before the next key frame. The file therefore
// starts at unit 5 and holds units 5 to 19, fifteen frames.
TEST_F(RecordingTest, WaitsForAShownPictureAndAKeyFrame) {
  const auto& stream = testing::h264_stream(64, 48, 20, 5);  // key frames at 0, 5, 10, 15
  feed(stream, 0, 3);
  EXPECT_FALSE(writing()) << "no file before the session shows a picture";
  show_picture(64, 48);
  feed(stream, 3, 5);
  EXPECT_FALSE(writing()) << "no file before a key frame";
  feed(stream, 5, 20);
  stop();
  ASSERT_EQ(saved().size(), 1u);
  expect_frames(saved()[0], stream, 5, 20);
}

// A key frame without parameter sets cannot start a file. One Failed status is published, the
// request is cleared, and no save folder is created for the failed start.
TEST_F(RecordingTest, KeyFrameWithoutParameterSetsFailsTheRequest) {
  const auto& stream = testing::h264_stream(64, 48, 2, 10);
  // Rebuilds the first unit without its SPS and PPS NAL units, found by the low five bits of each
  // NAL header. A four-byte start code goes back before each kept unit.
  ByteVector stripped;
  for (media::ByteView unit : os::split_annex_b(stream.units[0])) {
    if ((unit[0] & 0x1F) == os::NAL_SPS || (unit[0] & 0x1F) == os::NAL_PPS) continue;
    stripped.insert(stripped.end(), {0, 0, 0, 1});
    stripped.insert(stripped.end(), unit.begin(), unit.end());
  }
  show_picture(64, 48);
  step(stripped);
  collect();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0],
            (SaveStatus{SaveStatus::Kind::Failed, {}, "a recording starts at a keyframe with SPS and PPS"}));
  EXPECT_FALSE(requested());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Videos"));
}

// The file follows the SPS rather than the shown picture. The second stream's SPS finishes the
// first file and opens the second, which takes its 64×48 size from that SPS while the picture is
// still 48×64.
TEST_F(RecordingTest, NewPictureSizeFinishesOneFileAndStartsTheNext) {
  // The phone turns: the stream's SPS changes while the window still shows the old size.
  const auto& upright = testing::h264_stream(48, 64, 6, 3);
  const auto& turned = testing::h264_stream(64, 48, 6, 3);
  show_picture(48, 64);
  feed(upright, 0, 6);
  feed(turned, 0, 6);
  ASSERT_EQ(saved().size(), 1u) << "the first file is finished by the new SPS";
  EXPECT_TRUE(writing());
  stop();
  ASSERT_EQ(saved().size(), 2u);
  EXPECT_NE(saved()[0], saved()[1]);
  expect_frames(saved()[0], upright, 0, 6);
  expect_frames(saved()[1], turned, 0, 6);
  auto second = testing::probe(saved()[1]);
  EXPECT_EQ(second.width, 64) << "the size comes from the SPS that starts the file";
  EXPECT_EQ(second.height, 48);
}

// Clearing the picture and stopping stands for a new session taking over. The open file is saved
// while the request stays set, so the next picture and key frame start a second file holding all
// ten units.
TEST_F(RecordingTest, TakeoverFinishesTheFirstFileAndRecordsAgain) {
  const auto& stream = testing::h264_stream(64, 48, 10, 5);
  show_picture(64, 48);
  feed(stream, 0, 7);
  // A new session starts: it clears the picture and finishes the open recording.
  state->frame.set(std::nullopt);
  stop();
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_TRUE(requested());
  show_picture(64, 48);
  feed(stream, 0, 10);
  stop();
  ASSERT_EQ(saved().size(), 2u);
  expect_frames(saved()[0], stream, 0, 7);
  expect_frames(saved()[1], stream, 0, 10);
}

// With the request off, units and stop leave neither a status nor any file.
TEST_F(RecordingTest, NothingHappensWithoutARequest) {
  const auto& stream = testing::h264_stream(64, 48, 3, 10);
  state->recorder.with([](Recorder& r) { r.record_requested = false; });
  show_picture(64, 48);
  feed(stream, 0, 3);
  stop();
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(dir.files().empty());
}

// failing_opener fails the nth call of one writer step. Each fault yields exactly one Failed
// status naming that step, no saved status and no writer. A failure clears the request, so each
// round sets it again and clears statuses first.
TEST_F(RecordingTest, FailureAtEachWriterStepIsReportedNeverSaved) {
  // Units larger than the write buffer make the sink see writes while recording too.
  const auto& stream = testing::h264_stream(640, 480, 8, 4);
  const std::pair<testing::Step, int> faults[] = {
      {testing::Step::Create, 1}, {testing::Step::Write, 1}, {testing::Step::Write, 2}, {testing::Step::Write, 4},
      {testing::Step::Seek, 1},   {testing::Step::Flush, 1}, {testing::Step::Close, 1},
  };
  for (auto [step, nth] : faults) {
    SCOPED_TRACE(::testing::Message() << testing::step_name(step) << " #" << nth);
    state->recorder.with([](Recorder& r) { r.record_requested = true; });
    show_picture(640, 480);
    feed(stream, 0, 8, testing::failing_opener(step, nth));
    stop();
    EXPECT_TRUE(saved().empty());
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].kind, SaveStatus::Kind::Failed);
    EXPECT_EQ(statuses[0].error, fmt::format("injected {} failure", testing::step_name(step)));
    EXPECT_FALSE(writing());
    statuses.clear();
  }
}

// When the fourth write fails, the file still holds a readable prefix of at least one and fewer
// than eight frames, equal to the first source frames. The only status is Failed and the request
// is cleared.
TEST_F(RecordingTest, AFailedWriteStillFinishesWhatReachedTheFile) {
  const auto& stream = testing::h264_stream(640, 480, 8, 4);
  show_picture(640, 480);
  feed(stream, 0, 8, testing::failing_opener(testing::Step::Write, 4));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].kind, SaveStatus::Kind::Failed);
  EXPECT_FALSE(requested());
  auto files = dir.files();
  ASSERT_EQ(files.size(), 1u);
  auto probed = testing::probe(files[0]);
  EXPECT_EQ(probed.errors, "");
  ASSERT_GT(probed.frames, 0);
  EXPECT_LT(probed.frames, 8);
  expect_frames(files[0], stream, 0, static_cast<std::size_t>(probed.frames));
}

// A disk with room for `quota` bytes of this file: writes beyond it stop part-way with
// "no space", and so does reserving room beyond it.
class QuotaSink final : public os::FileSink {
 public:
  QuotaSink(std::unique_ptr<os::FileSink> inner, std::uint64_t quota) : inner_(std::move(inner)), quota_(quota) {}
  // Forwards only the bytes that fit under the quota and counts them, then fails as a full disk if
  // the write was cut. With quota 1000 at position 900, a 300-byte write forwards 100, moves to
  // 1000 and returns StorageFull; later writes forward nothing.
  Result<> write(std::span<const std::uint8_t> bytes) override {
    std::uint64_t room = position_ >= quota_ ? 0 : quota_ - position_;
    std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()));
    if (auto w = inner_->write(bytes.first(fits)); !w) return w;
    position_ += fits;
    if (fits < bytes.size()) return fail("write: No space left on device", ErrorKind::StorageFull);
    return {};
  }
  // Seeking moves the counted position too, so bytes rewritten after a seek back are measured from
  // there.
  Result<> seek(std::uint64_t offset) override {
    position_ = offset;
    return inner_->seek(offset);
  }
  Result<> flush() override { return inner_->flush(); }
  Result<> close() override { return inner_->close(); }
  Result<> discard() override { return inner_->discard(); }
  // Refuses any reservation ending past the quota without asking the inner sink. One inside it
  // succeeds without touching the file.
  Result<> reserve(std::uint64_t offset, std::uint64_t length) override {
    if (offset + length > quota_) return fail("reserve: No space left on device", ErrorKind::StorageFull);
    return {};
  }
  Result<> truncate(std::uint64_t size) override { return inner_->truncate(size); }

 private:
  std::unique_ptr<os::FileSink> inner_;
  std::uint64_t quota_;
  // Byte offset reached by writes since the last seek; compared with quota_ on each write.
  std::uint64_t position_ = 0;
};

// The quota is half, then a fifth, of the total unit bytes. A full disk ends as RecordingSaved
// carrying the error text, with fewer than forty frames matching the source prefix in a file no
// larger than the quota. The request is cleared.
TEST_F(RecordingTest, AFullDiskEndsTheRecordingWithAPlayableFile) {
  const auto& stream = testing::h264_stream(320, 240, 40, 10);
  std::uint64_t all = 0;
  for (const auto& unit : stream.units) all += unit.size();
  for (std::uint64_t quota : {all / 2, all / 5}) {
    SCOPED_TRACE(quota);
    statuses.clear();
    state->recorder.with([](Recorder& r) { r.record_requested = true; });
    // Wraps every newly created file in a QuotaSink and passes creation errors through unchanged.
    os::FileOpener open = [quota](const std::filesystem::path& path) -> Result<std::unique_ptr<os::FileSink>> {
      auto inner = os::create_new_file(path);
      if (!inner) return std::unexpected(inner.error());
      return std::make_unique<QuotaSink>(std::move(*inner), quota);
    };
    show_picture(320, 240);
    feed(stream, 0, 40, open);
    EXPECT_FALSE(requested()) << "a full disk ends the request";
    EXPECT_FALSE(writing());
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].kind, SaveStatus::Kind::RecordingSaved);
    EXPECT_EQ(statuses[0].error, "the disk is full");
    auto probed = testing::probe(statuses[0].path);
    EXPECT_EQ(probed.errors, "");
    EXPECT_GT(probed.frames, 0);
    EXPECT_LT(probed.frames, 40);
    expect_frames(statuses[0].path, stream, 0, static_cast<std::size_t>(probed.frames));
    EXPECT_LE(std::filesystem::file_size(statuses[0].path), quota);
    std::filesystem::remove(statuses[0].path);
  }
}

// Removing the save folder (or the file) under a recording leaves the open file writable, so
// only a look at the file itself tells; the recording then ends with a failure that says why.
TEST_F(RecordingTest, ADeletedFolderOrFileEndsTheRecordingWithAFailure) {
  // Each case starts a file and deletes its folder or the file itself. It then feeds
  // PRESENCE_CHECK_SAMPLES more units, enough for the recorder to look at its file and end with
  // one Failed status naming the cause.
  const auto& stream = testing::h264_stream(64, 48, 60, 10);
  struct Case {
    const char* name;
    bool whole_folder;
    const char* says;
  };
  const Case cases[] = {{"the folder", true, "its folder was deleted"}, {"the file", false, "the file was deleted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    state->recorder.with([](Recorder& r) { r.record_requested = true; });
    show_picture(64, 48);
    feed(stream, 0, 5);
    ASSERT_TRUE(writing());
    auto folder = dir.path() / "Videos" / "Orvelle";
    auto files = std::vector(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    ASSERT_EQ(files.size(), 1u);
    if (c.whole_folder) {
      std::filesystem::remove_all(dir.path() / "Videos");
    } else {
      std::filesystem::remove(files[0].path());
    }
    feed(stream, 5, 5 + media::PRESENCE_CHECK_SAMPLES);
    EXPECT_FALSE(writing());
    EXPECT_FALSE(requested());
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].kind, SaveStatus::Kind::Failed);
    EXPECT_NE(statuses[0].error.find(c.says), std::string::npos) << statuses[0].error;
    EXPECT_EQ(std::filesystem::exists(folder), !c.whole_folder) << "nothing made again on its own";

    // Asked again, it records into a new file from the next key frame.
    state->recorder.with([](Recorder& r) { r.record_requested = true; });
    // The expected range starts at 40: with a key frame every ten units, 40 is the first key frame
    // at or after the unit where feeding resumes. The new file runs to unit 59.
    feed(stream, 5 + media::PRESENCE_CHECK_SAMPLES, 60);
    stop();
    ASSERT_EQ(saved().size(), 1u);
    expect_frames(saved()[0], stream, 40, 60);
    // Removing Videos lets the next case find a single file in a fresh folder.
    std::filesystem::remove_all(dir.path() / "Videos");
  }
}

// The window takes the recorder lock every frame; finishing a file writes its index and
// waits for the disk, so it must happen with the lock released.
TEST_F(RecordingTest, ARestartFinishesTheOldFileWithoutTheRecorderLock) {
  // entered tells the test the first file's flush has begun, and release lets that flush finish.
  // files counts opened files, so only the first file's sink holds.
  struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> files{0};
  };
  auto gate = std::make_shared<Gate>();
  class HeldFlush final : public os::FileSink {
   public:
    HeldFlush(std::unique_ptr<os::FileSink> inner, std::shared_ptr<Gate> gate, bool hold)
        : inner_(std::move(inner)), gate_(std::move(gate)), hold_(hold) {}
    Result<> write(std::span<const std::uint8_t> b) override { return inner_->write(b); }
    Result<> seek(std::uint64_t o) override { return inner_->seek(o); }
    // Only the first flush of a held sink announces itself and blocks until the test releases it;
    // later flushes and other sinks pass straight through.
    Result<> flush() override {
      if (hold_) {
        hold_ = false;
        gate_->entered.set_value();
        gate_->released.wait();
      }
      return inner_->flush();
    }
    Result<> close() override { return inner_->close(); }

   private:
    std::unique_ptr<os::FileSink> inner_;
    std::shared_ptr<Gate> gate_;
    bool hold_;
  };
  os::FileOpener open = [gate](const std::filesystem::path& path) -> Result<std::unique_ptr<os::FileSink>> {
    auto inner = os::create_new_file(path);
    if (!inner) return std::unexpected(inner.error());
    return std::make_unique<HeldFlush>(std::move(*inner), gate, gate->files.fetch_add(1) == 0);
  };
  const auto& upright = testing::h264_stream(48, 64, 4, 2);
  const auto& turned = testing::h264_stream(64, 48, 4, 2);
  show_picture(48, 64);
  feed(upright, 0, 4, open);
  // On this thread, the turned stream's SPS makes the recorder finish the first file, which stops
  // inside its flush until released.
  std::thread connection([&] { feed(turned, 0, 4, open); });
  gate->entered.get_future().wait();
  // The first file is being finished now: the window's lock must be free.
  auto window =
      std::async(std::launch::async, [&] { return state->recorder.with([](Recorder& r) { return r.finishing; }); });
  bool answered = window.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Released before joining whether or not the window answered, so the held thread can always end.
  gate->release.set_value();
  connection.join();
  ASSERT_TRUE(answered) << "the window waited on the recorder lock while a file was finished";
  EXPECT_EQ(window.get(), 1u) << "the file being finished is counted, so an exit waits for it";
  stop();
  ASSERT_EQ(saved().size(), 2u);
  expect_frames(saved()[0], upright, 0, 4);
  expect_frames(saved()[1], turned, 0, 4);
}

// With a 100 ms limit, finish_saving returns true once the file is finished. Unlike stop, it also
// clears the request.
TEST_F(RecordingTest, FinishSavingClearsTheRequestAndFinishesTheFile) {
  const auto& stream = testing::h264_stream(64, 48, 4, 10);
  show_picture(64, 48);
  feed(stream, 0, 4);
  EXPECT_TRUE(finish_saving(*state, std::chrono::milliseconds(100)));
  collect();
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_FALSE(requested());
  expect_frames(saved()[0], stream, 0, 4);
}

}  // namespace
}  // namespace orvelle::program
