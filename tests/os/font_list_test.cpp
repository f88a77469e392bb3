// The Windows font list's names, read alike on every system.
#include "orvelle/os/font_catalog.h"

#include <gtest/gtest.h>

namespace orvelle::os {
namespace {

// Expects the style words to be dropped for the first family while the whole name without its
// "(TrueType)" suffix is kept as a second family; Semibold gives weight 600 and Italic sets
// italic.
TEST(FontListEntry, FamilyWeightSlantAndWidthFromTheName) {
  auto faces = font_list_entry_faces("Segoe UI Semibold Italic (TrueType)", "C:\\Windows\\Fonts\\seguisbi.ttf");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].families, (std::vector<std::string>{"Segoe UI", "Segoe UI Semibold Italic"}));
  EXPECT_EQ(faces[0].weight, 600);
  EXPECT_TRUE(faces[0].italic);
  EXPECT_FALSE(faces[0].condensed);
  EXPECT_EQ(faces[0].index, 0u);
  EXPECT_TRUE(faces[0].index_known);

  // With no style words there is one family, and the weight is 400.
  auto plain = font_list_entry_faces("Arial (TrueType)", "arial.ttf");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].families, (std::vector<std::string>{"Arial"}));
  EXPECT_EQ(plain[0].weight, 400);

  // Narrow sets condensed and is dropped from the family, and Bold gives 700.
  auto narrow = font_list_entry_faces("Arial Narrow Bold (TrueType)", "ARIALNB.TTF");
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].families[0], "Arial");
  EXPECT_EQ(narrow[0].weight, 700);
  EXPECT_TRUE(narrow[0].condensed);

  // The first word stays the family's, whatever it says.
  auto bold = font_list_entry_faces("Bold (OpenType)", "bold.otf");
  ASSERT_EQ(bold.size(), 1u);
  EXPECT_EQ(bold[0].families[0], "Bold");
}

TEST(FontListEntry, ACollectionNamesItsFacesInOrder) {
  // Names joined by " & " are faces of one file, and each face's position in the list is its
  // index.
  auto faces = font_list_entry_faces("MS Gothic & MS UI Gothic & MS PGothic (TrueType)", "msgothic.ttc");
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[0].families[0], "MS Gothic");
  EXPECT_EQ(faces[1].families[0], "MS UI Gothic");
  EXPECT_EQ(faces[2].families[0], "MS PGothic");
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(faces[i].index, i);
    EXPECT_TRUE(faces[i].index_known);
    EXPECT_EQ(faces[i].path, std::filesystem::path("msgothic.ttc"));
  }
  // One family per entry, as Wine lists a collection: the file must tell which face it is.
  auto one = font_list_entry_faces("Noto Sans CJK KR Bold (TrueType)", "Z:\\usr\\share\\NotoSansCJK-Bold.ttc");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].families[0], "Noto Sans CJK KR");
  EXPECT_EQ(one[0].weight, 700);
  // A single name for a .ttc cannot say where its face sits in the file, so index_known is false.
  EXPECT_FALSE(one[0].index_known);
}

TEST(FontListEntry, BitmapFontsAndVerticalFacesAreLeftOut) {
  // Expected to give no faces: .fon bitmap entries, names starting with @ (vertical faces) and an
  // empty path.
  EXPECT_TRUE(font_list_entry_faces("Courier 10,12,15", "COURE.FON").empty());
  EXPECT_TRUE(font_list_entry_faces("Modern (All res)", "modern.fon").empty());
  EXPECT_TRUE(font_list_entry_faces("@Noto Sans CJK JP (TrueType)", "NotoSansCJK-Regular.ttc").empty());
  EXPECT_TRUE(font_list_entry_faces("Arial (TrueType)", "").empty());
  // In a mixed collection only the @ face is dropped, and MS Mincho remains.
  auto mixed = font_list_entry_faces("MS Mincho & @MS Mincho (TrueType)", "msmincho.ttc");
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].families[0], "MS Mincho");
}

}  // namespace
}  // namespace orvelle::os
