// What other programs or users may leave where the program reads and writes its own files:
// FIFOs, devices, links, huge files. Linux only: the Windows build keeps its own checks.
#include "orvelle/os/files.h"
#include "orvelle/os/mapped_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace orvelle::os {
namespace {

// The size cap passed to read_small_file; the cases test one byte on either side of it.
constexpr std::size_t BOUND = 1024;

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat rather than stat, so a link reports its own mode instead of its target's. The mask
// keeps the permission and special bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(HostileFiles, OnlyABoundedRegularFileIsRead) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "real") << "{}";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool readable;
  };
  const Case cases[] = {
      {"a FIFO without a writer", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, false},
      {"a character device", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }, false},
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, false},
      {"a file over the bound", [](const auto& p) { std::ofstream(p) << std::string(BOUND + 1, 'x'); }, false},
      {"a file of exactly the bound", [](const auto& p) { std::ofstream(p) << std::string(BOUND, 'x'); }, true},
      {"a link to a regular file", [&dir](const auto& p) { std::filesystem::create_symlink(dir.path() / "real", p); },
       true},
  };
  // Every case builds something at the same settings.json path, reads it with the cap, then
  // removes it before the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.path() / "settings.json";
    c.make(path);
    // For a FIFO with no writer, a plain open for reading would block, and /dev/zero never ends.
    // Both must come back as errors rather than hang or grow past the cap.
    auto read = read_small_file(path, BOUND);
    EXPECT_EQ(read.has_value(), c.readable);
    if (!read) {
      // The path exists in every failing case, so reporting NotFound would mislead the caller.
      EXPECT_NE(read.error().kind(), ErrorKind::NotFound) << "it is there, only not usable";
    }
    // remove_all because one case makes a folder; for a link it deletes only the link.
    std::filesystem::remove_all(path);
  }
}

// Font files are mapped from paths that a cache of the user's folders names.
TEST(HostileFiles, OnlyARegularFileIsMapped) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.ttf").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.ttf");
  std::ofstream(dir.path() / "real.ttf") << "OTTO";
  // Mapping must refuse a FIFO, a link to /dev/zero and a folder, while a regular file maps to
  // exactly its bytes.
  EXPECT_FALSE(map_file_for_process(dir.path() / "fifo.ttf"));
  EXPECT_FALSE(map_file_for_process(dir.path() / "zero.ttf"));
  EXPECT_FALSE(map_file_for_process(dir.path()));
  auto mapped = map_file_for_process(dir.path() / "real.ttf");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(*mapped, "OTTO");
}

TEST(HostileFiles, AFileWithoutReadPermissionIsAnError) {
  // Skipped for root, since permission bits do not stop its reads.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads whatever the permission bits say";
  testing::TempDir dir;
  auto path = dir.path() / "settings.json";
  std::ofstream(path) << "{}";
  // With every permission bit cleared the file still exists, so the error must be something other
  // than NotFound.
  std::filesystem::permissions(path, std::filesystem::perms::none);
  auto read = read_small_file(path, BOUND);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().kind(), ErrorKind::NotFound);
}

// A link planted where the program writes must not send its bytes, or its mode, to the file
// the link names.
TEST(HostileFiles, LinksWhereFilesAreWrittenAreNeverFollowed) {
  testing::TempDir dir;
  auto victim = dir.path() / "victim";
  std::ofstream(victim) << "precious";
  std::filesystem::permissions(victim, std::filesystem::perms(0644));

  std::filesystem::create_symlink(victim, dir.path() / "shot.png");
  // A link at the written path makes write_file fail instead of writing through it to victim.
  EXPECT_FALSE(write_file(dir.path() / "shot.png", "overwritten"));

  // The names a temporary file once had, planted in advance.
  for (const char* name : {"settings.json.tmp", "code.txt.tmp"}) std::filesystem::create_symlink(victim, dir.path() / name);
  // The planted .tmp links sit where replace_file might put its temporary file. The replace must
  // still succeed without writing to victim.
  ASSERT_TRUE(replace_file(dir.path() / "settings.json", "{}"));
  ASSERT_TRUE(replace_file(dir.path() / "code.txt", "1234"));
  // A link at the target itself is replaced, not written through.
  std::filesystem::create_symlink(victim, dir.path() / "linked.json");
  ASSERT_TRUE(replace_file(dir.path() / "linked.json", "{}"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "linked.json"));
  EXPECT_EQ(text_of(dir.path() / "linked.json"), "{}");

  EXPECT_EQ(text_of(victim), "precious");
  // The mode is checked too, since setting the new file's mode through a link would change
  // victim's.
  EXPECT_EQ(mode_of(victim), 0644u);
  EXPECT_EQ(text_of(dir.path() / "settings.json"), "{}");
}

TEST(HostileFiles, PrivateFilesAndFoldersAreTheUsersAlone) {
  testing::TempDir dir;
  // The temporary folder's mode is recorded so the test can check that create_folders leaves an
  // existing folder as it was.
  mode_t existing = mode_of(dir.path());
  // With umask 0, any restriction must come from the code itself. So 0700 and 0600 show private
  // modes are set explicitly, and 0777 shows ordinary folders are not restricted.
  mode_t old_mask = ::umask(0);
  ASSERT_TRUE(create_folders(dir.path() / "config" / "Orvelle", FolderAccess::Private));
  ASSERT_TRUE(replace_file(dir.path() / "config" / "Orvelle" / "settings.json", "{}"));
  ASSERT_TRUE(create_folders(dir.path() / "Pictures" / "Orvelle"));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir.path() / "config"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "config" / "Orvelle"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "config" / "Orvelle" / "settings.json"), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "Pictures" / "Orvelle"), 0777u) << "saved files' folders follow the umask";
  EXPECT_EQ(mode_of(dir.path()), existing) << "an existing folder keeps its mode";
}

// A write that fails halfway (here the file size limit) leaves the old file and no temporary one.
TEST(HostileFiles, AReplaceThatFailsHalfwayLeavesTheOldFileAlone) {
  testing::TempDir dir;
  auto target = dir.path() / "code.txt";
  ASSERT_TRUE(replace_file(target, "1234"));
  // SIGXFSZ is ignored so that going over the file size limit makes the write return an error
  // instead of ending the process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // A 2-byte limit means the 4 bytes of "5678" cannot all be written, so the write fails partway.
  small.rlim_cur = 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto replaced = replace_file(target, "5678");
  // The limit and handler are restored before the checks, so the checks and the temporary folder's
  // cleanup run without them.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(text_of(target), "1234");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // Only code.txt remains, still holding "1234", so the temporary file of the failed write was
  // removed.
  EXPECT_EQ(names, std::vector<std::string>{"code.txt"});
}

}  // namespace
}  // namespace orvelle::os
