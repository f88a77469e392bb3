/*
 * Tests turning an RGBA picture by quarter turns and writing it as a PNG screenshot, and checks
 * each written file by decoding it with ffprobe and ffmpeg. A fixture builds every ScreenshotJob
 * around one shared state. After save_screenshot returns, the tests read that state's save status
 * to learn whether the save succeeded, failed or reported nothing. Later tests drive
 * screenshot_step, which consumes a pending request from the shared state, converts the frame once
 * and writes it on another thread, so they call wait_for_screenshots before reading the status.
 * The last test covers creating files under numbered names.
 */
#include "orvelle/program/screenshot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <future>
#include <thread>

#include "test_support.h"
#include "orvelle/media/unique_file.h"

namespace orvelle::program {
namespace {

using testing::ByteVector;

// Every pixel distinct: red and green carry x, blue and alpha-free bits carry y.
RgbaImage numbered(std::uint32_t width, std::uint32_t height) {
  // The buffer holds four bytes per pixel, row by row, and its size is computed in size_t so that
  // width times height cannot wrap in 32 bits.
  RgbaImage p{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * width + x) * 4];
      px[0] = static_cast<std::uint8_t>(x);
      px[1] = static_cast<std::uint8_t>(x >> 8);
      px[2] = static_cast<std::uint8_t>(y);
      px[3] = 255;
      // The upper nibble of green takes the high bits of y, so pixels stay distinct while x and y
      // are below 4096; for example (1169, 2531) gives red 145, green 4 | 9 << 4 = 148 and blue
      // 227.
      px[1] |= static_cast<std::uint8_t>((y >> 8) << 4);
    }
  }
  return p;
}

// Returns the four bytes at (x, y) so gtest can compare and print whole pixels; the caller must
// keep x and y inside the picture.
std::array<std::uint8_t, 4> pixel(const RgbaImage& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
  return {px[0], px[1], px[2], px[3]};
}

TEST(RotateClockwise, MovesEachPixelAsTheWindowTurnsIt) {
  const RgbaImage source = numbered(3, 2);
  struct Case {
    std::uint8_t turns;
    std::uint32_t width, height;
    // where source pixel (x, y) lands
    std::pair<std::uint32_t, std::uint32_t> (*to)(std::uint32_t x, std::uint32_t y);
  };
  // Each case gives the turned size and where source pixel (x, y) must land. One clockwise turn of
  // a 3 x 2 picture sends (x, y) to (1 - y, x), so the bottom-left (0, 1) becomes the top-left (0,
  // 0). Five turns must act like one.
  const Case cases[] = {
      {0, 3, 2, [](std::uint32_t x, std::uint32_t y) { return std::pair{x, y}; }},
      {1, 2, 3, [](std::uint32_t x, std::uint32_t y) { return std::pair{2 - 1 - y, x}; }},
      {2, 3, 2, [](std::uint32_t x, std::uint32_t y) { return std::pair{3 - 1 - x, 2 - 1 - y}; }},
      {3, 2, 3, [](std::uint32_t x, std::uint32_t y) { return std::pair{y, 3 - 1 - x}; }},
      {5, 2, 3, [](std::uint32_t x, std::uint32_t y) { return std::pair{2 - 1 - y, x}; }},
  };
  for (const auto& c : cases) {
    RgbaImage turned = rotate_clockwise(source, c.turns);
    ASSERT_EQ(turned.width, c.width) << int(c.turns);
    ASSERT_EQ(turned.height, c.height) << int(c.turns);
    // Every source pixel is checked, so a wrong mapping cannot hide behind matching sizes.
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 3; ++x) {
        auto [tx, ty] = c.to(x, y);
        EXPECT_EQ(pixel(turned, tx, ty), pixel(source, x, y)) << int(c.turns) << " at " << x << "," << y;
      }
    }
  }
}

// The PNG decoded by ffmpeg, as RGBA.
RgbaImage decode_png(const std::filesystem::path& file) {
  // ffprobe prints the size as WIDTHxHEIGHT, which sscanf splits below.
  auto size = testing::run(fmt::format(
      "ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x {}", testing::quote(file)));
  RgbaImage out;
  // When the probe fails, the image stays empty with width zero, so the caller's size checks fail
  // instead of indexing missing bytes.
  if (!size || std::sscanf(size->c_str(), "%ux%u", &out.width, &out.height) != 2) return out;
  auto raw =
      testing::run(fmt::format("ffmpeg -nostdin -v error -i {} -f rawvideo -pix_fmt rgba -", testing::quote(file)));
  if (raw) out.rgba.assign(raw->begin(), raw->end());
  return out;
}

class ScreenshotTest : public ::testing::Test {
 protected:
  // Every job uses the same file name inside folder and shares the fixture's state, so status()
  // sees what the save reported.
  ScreenshotJob job(RgbaImage picture, std::uint8_t rotation, const std::filesystem::path& folder) {
    ScreenshotJob j;
    j.picture = std::move(picture);
    j.rotation = rotation;
    j.folder = folder;
    j.path = folder / "Orvelle 2026-10-29 14.05.09.png";
    j.state = state;
    return j;
  }
  // The result is empty when the save reported nothing.
  std::optional<SaveStatus> status() { return state->save_status.get(); }

  testing::TempDir dir;
  SharedStateHandle state = std::make_shared<SharedState>();
};

TEST_F(ScreenshotTest, SavesThePhoneSizedPictureTurned) {
  // 1170 x 2532 turned once: 2532 x 1170, top-left is the source's bottom-left.
  const RgbaImage source = numbered(1170, 2532);
  // save_screenshot has to create both missing folders itself.
  const auto folder = dir.path() / "Pictures" / "Orvelle";  // does not exist yet
  save_screenshot(job(source, 1, folder));
  auto saved = status();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->kind, SaveStatus::Kind::ScreenshotSaved) << saved->error;
  EXPECT_EQ(saved->path, folder / "Orvelle 2026-10-29 14.05.09.png");
  RgbaImage decoded = decode_png(saved->path);
  ASSERT_EQ(decoded.width, 2532u);
  ASSERT_EQ(decoded.height, 1170u);
  // One clockwise turn brings the source's bottom-left pixel (0, 2531) to the top-left corner.
  EXPECT_EQ(pixel(decoded, 0, 0), pixel(source, 0, 2531));
  EXPECT_EQ(decoded.rgba, rotate_clockwise(source, 1).rgba);
}

TEST_F(ScreenshotTest, EveryRotationDecodesToTheTurnedPicture) {
  // A 5 x 3 picture is not square, so swapped width and height would show. Each rotation gets its
  // own folder so the names never collide.
  const RgbaImage source = numbered(5, 3);
  for (std::uint8_t r = 0; r < 4; ++r) {
    auto folder = dir.path() / fmt::format("r{}", r);
    save_screenshot(job(source, r, folder));
    auto saved = status();
    ASSERT_TRUE(saved && saved->kind == SaveStatus::Kind::ScreenshotSaved);
    RgbaImage decoded = decode_png(saved->path);
    RgbaImage expected = rotate_clockwise(source, r);
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.rgba, expected.rgba) << "rotation " << int(r);
  }
}

TEST_F(ScreenshotTest, SameNameNeverReplacesAnEarlierFile) {
  const auto folder = dir.path() / "shots";
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 3; ++i) {
    // Every save asks for the same path, and widths 2, 3 and 4 make each file show which save
    // wrote it.
    save_screenshot(job(numbered(2 + i, 2), 0, folder));
    paths.push_back(status()->path);
  }
  EXPECT_EQ(paths[0].filename(), "Orvelle 2026-10-29 14.05.09.png");
  EXPECT_EQ(paths[1].filename(), "Orvelle 2026-10-29 14.05.09 (2).png");
  EXPECT_EQ(paths[2].filename(), "Orvelle 2026-10-29 14.05.09 (3).png");
  // The widths prove that each numbered file holds its own picture and that none was written over.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(decode_png(paths[i]).width, 2u + i);
}

TEST_F(ScreenshotTest, FolderThatCannotBeMadeFails) {
  testing::TempDir other;
  auto blocker = other.path() / "file";
  // A plain file stands where a folder is needed, so creating blocker/sub fails.
  ASSERT_TRUE(testing::run("touch " + testing::quote(blocker)));
  save_screenshot(job(numbered(2, 2), 0, blocker / "sub"));
  auto saved = status();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->kind, SaveStatus::Kind::Failed);
  EXPECT_NE(saved->error, "");
}

TEST_F(ScreenshotTest, TooFewBytesSaveAndReportNothing) {
  RgbaImage short_picture = numbered(4, 4);
  // The picture now has 63 bytes, but a 4 x 4 picture needs 64.
  short_picture.rgba.pop_back();
  save_screenshot(job(short_picture, 0, dir.path() / "x"));
  // Here width times height times four exceeds 64 bits, far more than the four bytes given.
  RgbaImage overflowing{0xFFFFFFFF, 0xFFFFFFFF, {1, 2, 3, 4}};
  save_screenshot(job(overflowing, 0, dir.path() / "x"));
  // Neither bad picture sets a status or leaves a file behind.
  EXPECT_FALSE(status());
  EXPECT_TRUE(dir.files().empty());
}

TEST_F(ScreenshotTest, FailureAtEachWriterStepIsReportedNeverSaved) {
  for (auto step : {testing::Step::Create, testing::Step::Write, testing::Step::Flush, testing::Step::Close}) {
    // The opener fails at the given step. The test expects an error that names that step and no
    // file left behind, even when the failure comes at close.
    save_screenshot(job(numbered(8, 8), 0, dir.path()), testing::failing_opener(step, 1));
    auto saved = status();
    ASSERT_TRUE(saved) << testing::step_name(step);
    EXPECT_EQ(saved->kind, SaveStatus::Kind::Failed) << testing::step_name(step);
    EXPECT_EQ(saved->error, fmt::format("injected {} failure", testing::step_name(step)));
    EXPECT_TRUE(dir.files().empty()) << "a failed screenshot leaves no file: " << testing::step_name(step);
  }
}

TEST_F(ScreenshotTest, StepServesAPendingRequestOnItsOwnThread) {
  int conversions = 0;
  auto convert = [&] {
    ++conversions;
    return numbered(4, 2);
  };
  // With no request pending, the step must not spend time converting a full-size frame.
  screenshot_step(state, convert);
  EXPECT_EQ(conversions, 0) << "no request, no full-size conversion";

  state->screenshot_request.set(dir.path() / "shots");
  // The rotation comes from the shared state, not from the request; three turns make the 4 x 2
  // frame 2 x 4.
  state->rotation.set(3);
  screenshot_step(state, convert);
  EXPECT_EQ(conversions, 1);
  // The step clears the request, so a later step would not save the same frame a second time.
  EXPECT_FALSE(state->screenshot_request.get()) << "the request is consumed";
  // The save runs on another thread; waiting for it, bounded by 20 seconds, makes the status final
  // before it is read.
  ASSERT_TRUE(wait_for_screenshots(*state, std::chrono::seconds(20)));
  auto saved = status();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->kind, SaveStatus::Kind::ScreenshotSaved) << saved->error;
  EXPECT_EQ(saved->path.parent_path(), dir.path() / "shots");
  // The name comes from the clock, so only its start is checked.
  EXPECT_TRUE(saved->path.filename().string().starts_with("Orvelle 20"));
  RgbaImage decoded = decode_png(saved->path);
  EXPECT_EQ(decoded.rgba, rotate_clockwise(numbered(4, 2), 3).rgba);
}

TEST_F(ScreenshotTest, ExitWaitsABoundedTimeForAScreenshotBeingWritten) {
  std::promise<void> release;
  // A shared_future can be copied into the opener lambda, while a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  // The opener blocks until release is set, which holds the save open on the writing thread.
  os::FileOpener slow = [released](const std::filesystem::path& path) {
    released.wait();
    return os::create_new_file(path);
  };
  state->screenshot_request.set(dir.path());
  screenshot_step(state, [] { return numbered(2, 2); }, slow);
  // While the writer is blocked, a 50 ms wait must give up and return false.
  EXPECT_FALSE(wait_for_screenshots(*state, std::chrono::milliseconds(50))) << "still writing";
  release.set_value();
  EXPECT_TRUE(wait_for_screenshots(*state, std::chrono::seconds(20)));
  auto saved = status();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->kind, SaveStatus::Kind::ScreenshotSaved);
}

TEST(UniqueFile, NumbersTakenNamesAndStopsOnOtherErrors) {
  testing::TempDir dir;
  auto first = media::create_unique_file(dir.path(), "Orvelle X", ".mp4", os::create_new_file);
  auto second = media::create_unique_file(dir.path(), "Orvelle X", ".mp4", os::create_new_file);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path.filename(), "Orvelle X.mp4");
  EXPECT_EQ(second->path.filename(), "Orvelle X (2).mp4");
  // A missing folder is not a taken name, so the NotFound error is returned instead of trying
  // numbered names.
  auto missing = media::create_unique_file(dir.path() / "absent", "Orvelle X", ".mp4", os::create_new_file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace orvelle::program
