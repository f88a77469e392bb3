/*
 * Tests the four-digit connection code. draw_code turns scripted 32-bit values into a code,
 * rejecting the biased tail. load_or_new_code keeps a valid code.txt in the config folder, or
 * draws a code and writes it. A sequence source makes every drawn code known in advance.
 */
#include "orvelle/link/connection_code.h"

#include "config_dir_fixture.h"

#include <sys/stat.h>
#include "orvelle/os/env.h"
#include "test_env.h"

namespace orvelle::link {
namespace {

// Yields the given values in turn.
RandomSource sequence(std::vector<std::uint32_t> values) {
  auto index = std::make_shared<std::size_t>(0);
  // The counter sits behind a shared_ptr because the lambda is not mutable. at() throws once more
  // values are drawn than were given, so sequence({}) fails any test that draws.
  return [values, index] { return values.at((*index)++); };
}

TEST(DrawCode, RejectsTheBiasedTail) {
  // 3006478 * 10000 = 7 * 2^32 + 8928: accepted, code 7.
  EXPECT_EQ(draw_code(sequence({3006478})), 7u);
  // 0xFFFFFFFF * 10000 has a low half above the limit: rejected, the next value is used.
  EXPECT_EQ(draw_code(sequence({0xFFFFFFFF, 0})), 0u);
  // 4294537800 * 10000 = 9999 * 2^32 + 7296, so the high half gives 9999.
  EXPECT_EQ(draw_code(sequence({4294537800u})), 9999u);  // the largest code is reached
}

using CodeFile = ConfigDirTest;

TEST_F(CodeFile, KeepsAValidCodeAndItsFile) {
  write("code.txt", "0042\r\n");
  EXPECT_EQ(load_or_new_code(false, sequence({})), "0042");
  EXPECT_EQ(read("code.txt"), "0042\r\n");
}

TEST_F(CodeFile, ReplacesAnInvalidFile) {
  // The file is too short, too long, holds a letter, holds non-ASCII bytes, or has bytes ahead of
  // four digits. Each is replaced by the drawn 0007, written with no line end.
  for (std::string bytes : {"12", "12345", "12a4", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", "\xEF\xBB\xBF" "1234",
                            "\xff\xff\xff\xff"}) {
    write("code.txt", bytes);
    EXPECT_EQ(load_or_new_code(false, sequence({3006478})), "0007") << bytes;
    EXPECT_EQ(read("code.txt"), "0007");
  }
}

TEST_F(CodeFile, MissingFileIsDrawnAndWritten) {
  std::filesystem::path nested = dir_ / "new";
  // Points the config folder at one not yet created, so the load must create it before writing
  // code.txt.
  orvelle::testing::set_env("ORVELLE_CONFIG_DIR", orvelle::testing::env_text(nested));
  EXPECT_EQ(load_or_new_code(false, sequence({3006478})), "0007");
  EXPECT_EQ(read("new/code.txt"), "0007");
}

TEST_F(CodeFile, ForcedNeverReadsTheFile) {
  write("code.txt", "1234");
  EXPECT_EQ(load_or_new_code(true, sequence({3006478})), "0007");
  EXPECT_EQ(read("code.txt"), "0007");
}

TEST_F(CodeFile, UnwritableFolderStillGivesACode) {
  std::filesystem::path blocked = dir_ / "file";
  write("file", "x");
  // A regular file stands where a parent folder is needed, so the write fails, yet the drawn code
  // is still returned.
  orvelle::testing::set_env("ORVELLE_CONFIG_DIR", orvelle::testing::env_text(blocked / "sub"));
  EXPECT_EQ(load_or_new_code(false, sequence({3006478})), "0007");
}

TEST_F(CodeFile, OnlyASmallRegularFileIsReadAndTheNewOneIsTheUsersAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs, devices and permission bits are Linux's";
#else
  ASSERT_EQ(::mkfifo((dir_ / "code.txt").c_str(), 0600), 0);
  EXPECT_EQ(load_or_new_code(false, sequence({3006478})), "0007") << "a FIFO is never waited on";
  std::filesystem::remove(dir_ / "code.txt");
  // The symlink leads to an endless device. Afterwards code.txt is a plain file with mode 0600,
  // and no code.txt.tmp is left behind.
  std::filesystem::create_symlink("/dev/zero", dir_ / "code.txt");
  EXPECT_EQ(load_or_new_code(false, sequence({3006478})), "0007") << "nor a device read for ever";
  EXPECT_EQ(read("code.txt"), "0007");
  EXPECT_EQ(std::filesystem::symlink_status(dir_ / "code.txt").type(), std::filesystem::file_type::regular);
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "code.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "code.txt.tmp"));
#endif
}

TEST_F(CodeFile, StoreNewCodeKeepsFileAndStateTogether) {
  program::SharedState state;
  state.code.set("1111");
  store_new_code(state);
  EXPECT_EQ(state.code.get(), read("code.txt"));
  EXPECT_EQ(state.code.get().size(), 4u);
}

}  // namespace
}  // namespace orvelle::link
