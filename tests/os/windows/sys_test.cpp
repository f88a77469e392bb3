// The Windows system facilities, run under Wine: text crosses the API as UTF-16 and comes
// back as UTF-8, files go through wide paths.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>
#include <string>

#include "orvelle/os/appearance.h"
#include "orvelle/os/env.h"
#include "orvelle/os/file_writer.h"
#include "orvelle/os/files.h"
#include "orvelle/os/known_folders.h"
#include "orvelle/os/locale.h"
#include "orvelle/os/mapped_file.h"
#include "orvelle/os/package.h"
#include "orvelle/os/random.h"
#include "orvelle/os/signals.h"

namespace orvelle::os {
namespace {

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Wine's ntdll names its version; Windows' has no such export.
bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fresh folder whose own name is not ASCII, so every path below crosses as UTF-16.
class WindowsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           utf8_path("orvelle-sys-\xC3\xBC-\xE5\x86\x99\xE7\x9C\x9F-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST(EnvWindows, ValuesComeBackAsUtf8) {
  struct Case {
    const char* name;
    std::wstring value;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", L"plain", "plain"},
      {"latin", L"V\u00EDdeos", "V\xC3\xAD" "deos"},
      {"cjk", L"\u5199\u771F", "\xE5\x86\x99\xE7\x9C\x9F"},
      {"outside the BMP", L"\U0001F4F1", "\xF0\x9F\x93\xB1"},
      {"longer than the first buffer", std::wstring(5000, L'\u00E9'), [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "\xC3\xA9";
         return s;
       }()},
      {"set but empty", L"", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_TEST_VALUE", c.value.c_str())) << c.name;
    EXPECT_EQ(get_env("ORVELLE_TEST_VALUE"), c.expected) << c.name;
  }
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_TEST_VALUE", nullptr));
  EXPECT_EQ(get_env("ORVELLE_TEST_VALUE"), std::nullopt) << "unset is not the same as empty";

  // The name crosses as UTF-16 too.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_\u00DC", L"x"));
  EXPECT_EQ(get_env("ORVELLE_\xC3\x9C"), "x");
  ::SetEnvironmentVariableW(L"ORVELLE_\u00DC", nullptr);
}

TEST(KnownFoldersWindows, NamesAbsoluteFolders) {
  auto settings = settings_folder();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->is_absolute()) << settings->u8string().size();
  EXPECT_TRUE(std::filesystem::is_directory(*settings));
  for (auto folder : {pictures_folder(), videos_folder()}) {
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_NE(*folder, *settings);
  }
  EXPECT_NE(pictures_folder(), videos_folder());

  auto temporary = temporary_folder();
  EXPECT_TRUE(temporary.is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(temporary));
  EXPECT_NE(temporary.native().back(), L'\\') << "no trailing separator";
  EXPECT_EQ((temporary / "Orvelle").filename(), "Orvelle");
}

TEST(LocaleWindows, NamesALanguageTag) {
  auto name = user_locale_name();
  ASSERT_TRUE(name);
  // Language, then optional script, region or variant subtags, joined by hyphens.
  EXPECT_TRUE(std::regex_match(*name, std::regex("[a-z]{2,3}(-[A-Za-z0-9]{2,8})*"))) << *name;
}

TEST(RandomWindows, FillsEveryBit) {
  std::uint32_t any = 0;
  std::uint32_t all = 0xFFFFFFFFu;
  std::uint32_t first = random_u32();
  bool varies = false;
  for (int i = 0; i < 64; ++i) {
    std::uint32_t v = random_u32();
    any |= v;
    all &= v;
    varies = varies || v != first;
  }
  EXPECT_TRUE(varies);
  // A generator that fills only part of the value leaves bits stuck at 0 or 1.
  EXPECT_EQ(any, 0xFFFFFFFFu);
  EXPECT_EQ(all, 0u);
}

TEST(PackageWindows, APlainProgramIsNotPackaged) {
  EXPECT_FALSE(package_store());
  EXPECT_FALSE(sandbox_store("C:\\"));
}

// The preference lives in the test's own Wine prefix; whatever was there is put back. The
// watch reads it every 2 s: each value is waited for, bounded only against a hang.
TEST(AppearanceWindows, FollowsThePersonalizeValue) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const wchar_t* name = L"AppsUseLightTheme";
  DWORD saved = 0;
  DWORD size = sizeof saved;
  bool had = ::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &saved, &size) == ERROR_SUCCESS;

  struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::optional<bool>> latest;
    bool wait_for(std::optional<bool> wanted) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(60), [&] { return latest && *latest == wanted; });
    }
  } answers;
  auto watch = AppearanceWatch::start([&answers](std::optional<bool> light) {
    std::lock_guard lock(answers.mutex);
    answers.latest = light;
    answers.changed.notify_all();
  });

  auto set = [&](DWORD value) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
  };
  set(0);
  EXPECT_TRUE(answers.wait_for(false));
  set(1);
  EXPECT_TRUE(answers.wait_for(true));
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
  EXPECT_TRUE(answers.wait_for(std::nullopt));
  // A value of the wrong type is no preference either.
  set(0);
  EXPECT_TRUE(answers.wait_for(false));
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, L"1", 4), ERROR_SUCCESS);
  EXPECT_TRUE(answers.wait_for(std::nullopt));
  watch.reset();

  if (had) {
    set(saved);
  } else {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
  }
}

using FilesWindows = WindowsFolder;

TEST_F(FilesWindows, ReadsAndWritesThroughWidePaths) {
  auto path = dir_ / utf8_path("\xC3\xA9t\xC3\xA9 \xE8\xA8\xAD\xE5\xAE\x9A.json");
  ASSERT_TRUE(write_file(path, "one"));
  ASSERT_TRUE(write_file(path, "two"));  // truncates
  EXPECT_EQ(read_file(path).value(), "two");
  EXPECT_EQ(std::filesystem::file_size(path), 3u);

  auto missing = read_file(dir_ / "absent" / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  // The message names the path as UTF-8.
  EXPECT_NE(missing.error().message().find("orvelle-sys-\xC3\xBC-"), std::string::npos) << missing.error().message();

  ASSERT_TRUE(create_folders(dir_ / utf8_path("\xC3\xBC") / "b"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / utf8_path("\xC3\xBC") / "b"));
}

TEST_F(FilesWindows, ReplaceSwapsAFileThatIsOpenForReading) {
  auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file(target, "old"));
  // A reader that allows deletion, as read_file opens: the plain rename may be refused on
  // Windows, the rename through the handle is not.
  HANDLE reader = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  auto replaced = replace_file(target, "new content");
  ::CloseHandle(reader);
  if (!replaced && running_under_wine()) {
    // A failed replace keeps the old file whole.
    EXPECT_EQ(read_file(target).value(), "old");
    GTEST_SKIP() << "Wine 8 refuses the rename over an open file and has no FileRenameInfoEx: "
                 << replaced.error().message();
  }
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(read_file(target).value(), "new content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file is left";
}

TEST_F(FilesWindows, ReplaceOntoAFolderFailsAndKeepsIt) {
  auto target = dir_ / "settings.json";
  std::filesystem::create_directory(target);
  EXPECT_FALSE(replace_file(target, "x"));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file is left";
}

using FileWriterWindows = WindowsFolder;

TEST_F(FileWriterWindows, CreatesOnlyNewFiles) {
  auto path = dir_ / utf8_path("Orvelle 2026-10-29 14.05.09 \xE5\x86\x99.mp4");
  auto file = create_new_file(path);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE((*file)->write(bytes("abcdef")));
  // Readers may look while the file is being written.
  EXPECT_EQ(read_file(path).value(), "abcdef");
  ASSERT_TRUE((*file)->seek(0));
  ASSERT_TRUE((*file)->write(bytes("X")));
  ASSERT_TRUE((*file)->flush());
  ASSERT_TRUE((*file)->close());
  EXPECT_FALSE((*file)->flush());
  EXPECT_FALSE((*file)->seek(0));
  EXPECT_EQ(read_file(path).value(), "Xbcdef");

  struct Case {
    const char* name;
    std::filesystem::path path;
    ErrorKind kind;
  };
  std::filesystem::create_directory(dir_ / "folder.mp4");
  const Case cases[] = {
      {"an existing file", path, ErrorKind::AlreadyExists},
      {"a folder", dir_ / "folder.mp4", ErrorKind::AlreadyExists},
      {"a missing folder", dir_ / "absent" / "a.mp4", ErrorKind::NotFound},
  };
  for (const auto& c : cases) {
    auto refused = create_new_file(c.path);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.name << ": " << refused.error().message();
  }
  EXPECT_EQ(read_file(path).value(), "Xbcdef") << "the existing file is untouched";
}

TEST_F(FileWriterWindows, AnUnclosedSinkReleasesTheFile) {
  auto path = dir_ / "a.bin";
  {
    auto file = create_new_file(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->write(bytes("kept")));
  }
  // No handle is left behind: the file can be deleted at once.
  EXPECT_TRUE(std::filesystem::remove(path));
}

using MappedFileWindows = WindowsFolder;

TEST_F(MappedFileWindows, MapsWholeFilesAndTellsPlainFiles) {
  auto path = dir_ / utf8_path("\xE5\xAD\x97.ttf");
  std::string content(70000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(write_file(path, content));
  auto mapped = map_file_for_process(path);
  ASSERT_TRUE(mapped) << mapped.error().message();
  EXPECT_EQ(*mapped, content);
  // The view outlives the handles it was made with; the file stays readable.
  EXPECT_EQ(read_file(path).value(), content);

  ASSERT_TRUE(write_file(dir_ / "empty.ttf", ""));
  EXPECT_FALSE(map_file_for_process(dir_ / "empty.ttf"));
  EXPECT_FALSE(map_file_for_process(dir_ / "absent.ttf"));
  EXPECT_FALSE(map_file_for_process(dir_));

  struct Case {
    const char* name;
    std::filesystem::path path;
    bool plain;
  };
  const Case cases[] = {
      {"a file", path, true},
      {"an empty file", dir_ / "empty.ttf", true},
      {"a folder", dir_, false},
      {"nothing", dir_ / "absent.ttf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_file(c.path), c.plain) << c.name;
}

using TerminationWindows = WindowsFolder;

// The helper beside this test asks itself to stop; its work must finish before the exit,
// and the exit status must be the one the console event gives.
TEST_F(TerminationWindows, FinishesTheWorkThenEndsAsTheEventWould) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::filesystem::path helper = std::filesystem::path(self).parent_path() / "windows_sys_termination_helper.exe";
  ASSERT_TRUE(std::filesystem::exists(helper));
  auto marker = dir_ / utf8_path("fertig \xC3\xBC.txt");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_TEST_MARKER", marker.c_str()));

  std::wstring command = L"\"" + helper.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE,
                               DETACHED_PROCESS, nullptr, nullptr, &startup, &process));
  ::SetEnvironmentVariableW(L"ORVELLE_TEST_MARKER", nullptr);
  DWORD waited = ::WaitForSingleObject(process.hProcess, 30000);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(read_file(marker).value_or("missing"), "finished");
  const DWORD ctrl_c_exit = CONTROL_C_EXIT;  // STATUS_CONTROL_C_EXIT
  if (running_under_wine()) {
    // Wine's default handler ends a process with status 0 on Ctrl+C.
    EXPECT_TRUE(status == ctrl_c_exit || status == 0) << status;
  } else {
    EXPECT_EQ(status, ctrl_c_exit);
  }
}

}  // namespace
}  // namespace orvelle::os
