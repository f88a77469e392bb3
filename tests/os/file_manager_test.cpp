/*
 * Tests show_in_file_manager against a fake xdg-open that logs each argument it is given on its
 * own line. Each test compares that log with the folder it expects to be opened. The fixture
 * installs the fake with exit status 0, and record can install it again with another status.
 */
#include "orvelle/os/file_manager.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "fake_programs.h"

namespace orvelle::os {
namespace {

// No session bus to reach (the bus tests bring a file manager of their own) and a stand-in
// xdg-open that records its arguments, one per line.
class ShowInFileManager : public FakePrograms {
 protected:
  void SetUp() override {
    FakePrograms::SetUp();
    record("xdg-open", 0);
  }
  // The script loops over "$@" and appends each argument and a newline to name.log, then exits
  // with status. The log path is pasted inside single quotes.
  void record(const std::string& name, int status) {
    fake(name, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + path_of(name + ".log") + "'; done\nexit " +
                   std::to_string(status));
  }
  std::filesystem::path make_file(const std::string& name) {
    auto file = dir_ / name;
    std::ofstream(file) << "x";
    return file;
  }
};

TEST_F(ShowInFileManager, WithoutAFileManagerOnTheBusTheFolderOpens) {
  auto file = make_file("it's, [odd] \"name\".png");
  ASSERT_TRUE(show_in_file_manager(file));
  // The log holds only dir_, the folder that contains the file, despite the quotes, commas and
  // brackets in the file's name.
  EXPECT_EQ(read("xdg-open.log"), dir_.string() + "\n");
}

TEST_F(ShowInFileManager, FoldersMissingFilesAndLinksOpenAFolderOnly) {
  std::filesystem::create_directory(dir_ / "shots");
  std::filesystem::create_symlink(make_file("real.png"), dir_ / "shots" / "link.png");
  struct Case {
    std::filesystem::path path;
    std::filesystem::path opened;
  };
  const Case cases[] = {
      {dir_ / "shots", dir_ / "shots"},
      {dir_ / "shots" / "gone.png", dir_ / "shots"},
      {dir_ / "shots" / "link.png", dir_ / "shots"},
  };
  for (const auto& c : cases) {
    // The log is cleared each round so the comparison sees only this call's arguments.
    std::filesystem::remove(path_of("xdg-open.log"));
    ASSERT_TRUE(show_in_file_manager(c.path)) << c.path;
    EXPECT_EQ(read("xdg-open.log"), c.opened.string() + "\n") << c.path;
  }
}

TEST_F(ShowInFileManager, AHandlerThatFailsOrIsMissingIsAnError) {
  record("xdg-open", 3);
  auto failed = show_in_file_manager(make_file("shot.png"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "xdg-open exited with status 3");
  only_fakes_on_path();
  std::filesystem::remove(dir_ / "bin" / "xdg-open");
  // With the fake xdg-open deleted, the call is expected to fail.
  EXPECT_FALSE(show_in_file_manager(make_file("other.png")));
}

}  // namespace
}  // namespace orvelle::os
