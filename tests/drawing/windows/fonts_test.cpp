// Font files whose folder and name lie outside the ANSI code page, as under a user profile
// named in another script; the registry's font list, read without opening a font file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "orvelle/drawing/embedded_fonts.h"
#include "orvelle/drawing/fonts.h"
#include "orvelle/os/font_catalog.h"
#include "orvelle/utf8.h"

namespace orvelle::drawing {
namespace {

namespace fs = std::filesystem;

TEST(FontFiles, ReadUnderNamesOutsideTheAnsiCodePage) {
  fs::path dir = fs::temp_directory_path() / path_from_utf8("orvelle-\xC5\x81ukasz-\xE4\xB8\xAD\xE6\x96\x87-" +
                                                            std::to_string(std::random_device{}()));
  fs::create_directories(dir / path_from_utf8("\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82\xD1\x8B"));
  fs::path font = dir / path_from_utf8("\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82\xD1\x8B/\xE5\xAD\x97\xE4\xBD\x93.ttf");
  // One of the program's own faces, written there.
  std::string_view bytes = embedded_faces()[0].bytes;
  {
    std::ofstream to(font, std::ios::binary);
    to.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(to);
  }
  ASSERT_EQ(fs::file_size(font), bytes.size());

  FontDatabase direct;
  EXPECT_EQ(direct.load_file(font), 1u);
  FontDatabase scanned;
  scanned.load_folders({dir});
  ASSERT_EQ(scanned.faces().size(), 1u);
  ASSERT_FALSE(scanned.faces()[0].families.empty());
  const std::string family = scanned.faces()[0].families[0];
  auto data = load_first_font_file({font}, std::nullopt);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->family, family);
  EXPECT_EQ(data->bytes.size(), bytes.size());
  // The loaded face's file stays mapped until the process ends, so Windows keeps it: what can
  // go goes now (remove_all would wait on it).
  std::error_code ignored;
  fs::remove(font, ignored);
  fs::remove(font.parent_path(), ignored);
  fs::remove(dir, ignored);
}

// The per-user font list, where Windows 10 and later register the fonts one user installed,
// with their whole paths.
constexpr const wchar_t* USER_FONTS_KEY = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

class UserFont : public ::testing::Test {
 protected:
  void SetUp() override {
    // A profile named as José's, with a CJK word too: outside every ANSI code page at once.
    profile_ = fs::temp_directory_path() /
               path_from_utf8("Jos\xC3\xA9-\xE6\x97\xA5-" + std::to_string(std::random_device{}()));
    folder_ = profile_ / "AppData" / "Local" / "Microsoft" / "Windows" / "Fonts";
    fs::create_directories(folder_);
    font_ = folder_ / path_from_utf8("\xC3\xA9t\xC3\xA9.ttf");
    std::string_view bytes = embedded_faces()[0].bytes;
    std::ofstream(font_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    wchar_t saved[32768];
    DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", saved, 32768);
    if (n > 0 && n < 32768) saved_profile_ = std::wstring(saved, n);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"USERPROFILE", profile_.c_str()));
    const std::wstring file = font_.wstring();
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, USER_FONTS_KEY, VALUE_NAME, REG_SZ, file.c_str(),
                                static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    (void)::RegDeleteKeyValueW(HKEY_CURRENT_USER, USER_FONTS_KEY, VALUE_NAME);
    ::SetEnvironmentVariableW(L"USERPROFILE", saved_profile_ ? saved_profile_->c_str() : nullptr);
    // A loaded face's file stays mapped until the process ends, and Windows keeps a file that
    // is open: what can go goes now, one by one (remove_all would wait on it).
    std::error_code ignored;
    fs::remove(font_, ignored);
    for (fs::path folder = folder_; folder != profile_.parent_path(); folder = folder.parent_path())
      fs::remove(folder, ignored);
  }
  static constexpr const wchar_t* VALUE_NAME = L"Orvelle Test Face Semibold Italic (TrueType)";
  fs::path profile_, folder_, font_;
  std::optional<std::wstring> saved_profile_;
};

TEST_F(UserFont, FolderOfAProfileOutsideTheAnsiCodePage) {
  auto folders = system_font_folders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[1], folder_);
  EXPECT_EQ(folders[2], profile_ / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Fonts");
  EXPECT_EQ(path_to_utf8(folders[1]), path_to_utf8(profile_) + "\\AppData\\Local\\Microsoft\\Windows\\Fonts");
}

TEST_F(UserFont, ListedFromTheRegistryAndLoadedFromItsPath) {
  auto faces = os::catalog_faces();
  auto it = std::find_if(faces.begin(), faces.end(), [&](const os::CatalogFace& face) { return face.path == font_; });
  ASSERT_NE(it, faces.end()) << "the per-user entry was not listed";
  ASSERT_FALSE(it->families.empty());
  EXPECT_EQ(it->families[0], "Orvelle Test Face");
  EXPECT_EQ(it->weight, 600);
  EXPECT_TRUE(it->italic);
  EXPECT_TRUE(it->index_known);

  FontDatabase database;
  database.add({it->path, it->index, it->families, it->weight, it->italic, it->condensed, it->index_known});
  auto id = database.query("orvelle test face");
  ASSERT_TRUE(id);
  auto data = load_face_data(database, *id);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->bytes, embedded_faces()[0].bytes);
}

}  // namespace
}  // namespace orvelle::drawing
