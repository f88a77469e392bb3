/*
 * Tests finding and loading fonts: picking the first usable file from a list, choosing a face of a
 * collection by a tag word, sharing mapped bytes between loads of the same face, scanning folders
 * into a FontDatabase, choosing the UI face by family order, finding CJK collections, and checking
 * the embedded faces. Most tests work in a fresh temporary folder holding copies of, and links to,
 * fonts installed at fixed system paths, so the machine must have DejaVu and Noto Sans CJK
 * installed.
 */
#include "orvelle/drawing/fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "orvelle/drawing/embedded_fonts.h"

namespace orvelle::drawing {
namespace {

namespace fs = std::filesystem;

const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu";
const fs::path NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

class FontFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps parallel or leftover runs from sharing a folder.
    dir_ = fs::temp_directory_path() / ("orvelle-fonts-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path copy(const fs::path& from, const fs::path& to) {
    fs::create_directories((dir_ / to).parent_path());
    fs::copy_file(from, dir_ / to);
    return dir_ / to;
  }
  fs::path write(const fs::path& to, std::string_view bytes) {
    fs::create_directories((dir_ / to).parent_path());
    std::ofstream(dir_ / to, std::ios::binary) << bytes;
    return dir_ / to;
  }
  fs::path dir_;
};

TEST_F(FontFolder, FirstUsableFileWinsAndBrokenOnesAreSkippedSilently) {
  fs::path broken = write("broken.ttf", "this is no font");
  fs::path empty = write("empty.ttf", "");
  fs::create_directories(dir_ / "folder.ttf");
  fs::path real = copy(DEJAVU / "DejaVuSans.ttf", "DejaVuSans.ttf");
  fs::create_symlink(real, dir_ / "link.ttf");
  std::vector<fs::path> paths{dir_ / "missing.ttf", broken, empty, dir_ / "folder.ttf", dir_ / "link.ttf", real};
  auto found = load_first_font_file(paths, std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->family, "DejaVu Sans");
  EXPECT_EQ(found->index, 0u);
  EXPECT_EQ(found->bytes.size(), fs::file_size(real));

  EXPECT_FALSE(load_first_font_file({dir_ / "missing.ttf", broken, empty, dir_ / "link.ttf"}, std::nullopt));
  // An empty list finds nothing, whatever the tag.
  EXPECT_FALSE(load_first_font_file({}, "SC"));
}

TEST_F(FontFolder, TagPicksTheFaceOfACollection) {
  ASSERT_TRUE(fs::exists(NOTO_CJK)) << "fonts-noto-cjk is part of scripts/setup";
  struct Case {
    std::optional<std::string_view> tag;
    std::string family;
  };
  for (const Case& c : {Case{"SC", "Noto Sans CJK SC"}, Case{"TC", "Noto Sans CJK TC"},
                        Case{"JP", "Noto Sans CJK JP"}, Case{"KR", "Noto Sans CJK KR"}}) {
    auto found = load_first_font_file({NOTO_CJK}, c.tag);
    // The tag picks the face whose name contains it as a word, so each tag gets its own family
    // from the one collection.
    ASSERT_TRUE(found) << *c.tag;
    EXPECT_EQ(found->family, c.family);
  }
  // No face has the word: the file's first face. A tag is a whole word, case-sensitive.
  auto first = load_first_font_file({NOTO_CJK}, std::nullopt);
  // An unknown tag, a different case, or part of a word all fall back to the collection's first
  // face.
  for (std::string_view tag : {"XX", "sc", "S"}) {
    auto found = load_first_font_file({NOTO_CJK}, tag);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index, first->index) << tag;
  }
  // A file with a single face gives face 0 even with a tag that matches nothing.
  auto plain = load_first_font_file({copy(DEJAVU / "DejaVuSans.ttf", "a.ttf")}, "TC");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->index, 0u);
}

TEST_F(FontFolder, FaceCacheMapsEachFaceOnce) {
  fs::path real = copy(DEJAVU / "DejaVuSans.ttf", "x/DejaVuSans.ttf");
  auto first = load_first_font_file({real}, std::nullopt);
  fs::path again = copy(DEJAVU / "DejaVuSans.ttf", "y/DejaVuSans.ttf");
  auto second = load_first_font_file({again}, std::nullopt);
  ASSERT_TRUE(first && second);
  // Two copies at different paths return the same buffer pointer, so the cache is keyed by face
  // identity, not by path.
  EXPECT_EQ(first->bytes.data(), second->bytes.data());  // key "DejaVu Sans#0" found in the cache
}

TEST_F(FontFolder, DatabaseScanAndQuery) {
  copy(DEJAVU / "DejaVuSans-Bold.ttf", "b/DejaVuSans-Bold.ttf");
  copy(DEJAVU / "DejaVuSans-Oblique.ttf", "a/DejaVuSans-Oblique.ttf");
  // The upper-case extension is still picked up, so matching extensions ignores case.
  copy(DEJAVU / "DejaVuSans.ttf", "c/deeper/DEJAVUSANS.TTF");
  write("c/broken.otf", "junk");
  write("c/readme.txt", "not a font");
  // The loop link makes the scan reach the same files again, and listing both dir_ and dir_/c does
  // too. Each file is still counted once, giving three faces: the broken .otf and the .txt add
  // nothing.
  fs::create_directory_symlink(dir_, dir_ / "c/loop");  // reached twice, read once
  FontDatabase database;
  database.load_folders({dir_, dir_ / "c"});
  EXPECT_EQ(database.faces().size(), 3u);
  // The family query ignores case and returns the regular face's index, not the bold or oblique
  // one.
  auto regular = database.query("dejavu sans");
  ASSERT_TRUE(regular);
  EXPECT_EQ(database.faces()[*regular].path.filename(), "DEJAVUSANS.TTF");
  EXPECT_FALSE(database.query("Noto Sans CJK KR"));

  FontDatabase missing;
  missing.load_folders({dir_ / "none"});
  EXPECT_TRUE(missing.faces().empty());
  EXPECT_FALSE(ui_font_from(missing));
}

TEST_F(FontFolder, KoreanFaceByFamilyOrder) {
  FontDatabase latin;
  latin.load_file(DEJAVU / "DejaVuSans.ttf");
  latin.load_file(DEJAVU / "DejaVuSansMono.ttf");
  auto dejavu = ui_font_from(latin);
  ASSERT_TRUE(dejavu);
  EXPECT_EQ(dejavu->family, "DejaVu Sans");

  // A copy of the database, so adding the CJK collection leaves latin unchanged.
  FontDatabase with_cjk = latin;
  with_cjk.load_file(NOTO_CJK);
  auto korean = ui_font_from(with_cjk);
  ASSERT_TRUE(korean);
  EXPECT_EQ(korean->family, "Noto Sans CJK KR");  // earlier in the list than DejaVu Sans

  // Neither a listed family nor the generic sans-serif: no face.
  FontDatabase mono_only;
  mono_only.load_file(DEJAVU / "DejaVuSansMono.ttf");
  EXPECT_FALSE(ui_font_from(mono_only));
  // Naming a generic sans-serif family makes an otherwise unlisted face eligible.
  mono_only.generic_sans_serif = "DejaVu Sans Mono";
  EXPECT_TRUE(ui_font_from(mono_only));
}

TEST_F(FontFolder, CollectionsFoundUnderTheFolders) {
  fs::create_directories(dir_ / "noto");
  fs::create_symlink(NOTO_CJK, dir_ / "noto/NotoSansCJK-Regular.ttc");
  // Absent folders are skipped, the link is resolved to its canonical target, and a file reached
  // from two listed folders is returned once.
  auto found = cjk_collections({dir_ / "absent", dir_, dir_ / "noto"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], fs::canonical(NOTO_CJK));
  EXPECT_TRUE(cjk_collections({dir_ / "absent"}).empty());
}

TEST(EmbeddedFaces, FiveReadableFaces) {
  const char* names[] = {"ui-400", "ui-500", "ui-600", "mono-500", "mono-600"};
  for (int i = 0; i < EMBEDDED_FACE_COUNT; ++i) {
    const EmbeddedFace& face = embedded_faces()[i];
    EXPECT_EQ(face.name, names[i]);
    ASSERT_GT(face.bytes.size(), 10000u) << face.name;
    std::string_view magic = face.bytes.substr(0, 4);
    // Each face must start with an sfnt signature: "OTTO" for CFF outlines or 0x00010000 for
    // TrueType outlines.
    EXPECT_TRUE(magic == "OTTO" || magic == std::string_view("\0\1\0\0", 4)) << face.name;
  }
}

TEST(SystemFaces, FoundOnThisMachine) {
  // The setup installs Noto Sans CJK: every language has its face.
  auto sc = sc_font(), tc = tc_font(), ja = ja_font(), ui = ui_font();
  ASSERT_TRUE(sc && tc && ja && ui);
  EXPECT_EQ(sc->family, "Noto Sans CJK SC");
  EXPECT_EQ(tc->family, "Noto Sans CJK TC");
  EXPECT_EQ(ja->family, "Noto Sans CJK JP");
  EXPECT_EQ(ui->family, "Noto Sans CJK KR");
  EXPECT_EQ(sc_font(), sc);  // computed once
}

}  // namespace
}  // namespace orvelle::drawing
