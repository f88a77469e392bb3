// Font files whose folder and name lie outside the ANSI code page, as under a user profile
// named in another script.
#include "orvelle/drawing/fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "orvelle/drawing/embedded_fonts.h"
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

}  // namespace
}  // namespace orvelle::drawing
