/*
 * Tests font_definitions, which turns a language, an all-fonts flag, a lookup of system faces and
 * a seed text into named faces plus a face order for each family. FakeFaces stands in for the
 * system lookup: each lambda answers with the optional face stored in it, and the
 * simplified-Chinese, traditional-Chinese and Japanese lookups also count their calls. That lets
 * the tests check two things: the family order, and which lookups a language actually triggers.
 * Further cases cover collection indices, vertical offsets, the built-in faces, absent system
 * faces and value equality of results.
 */
#include "orvelle/ui/font_setup.h"

#include <gtest/gtest.h>

namespace orvelle::ui {
namespace {

using program::Language;
using Families = std::vector<std::string>;

// Faces by their family names; bytes point at the names so each face is told apart.
struct FakeFaces {
  std::optional<drawing::FontData> ui, tc, sc, ja;
  int sc_calls = 0, tc_calls = 0, ja_calls = 0;
  // The lambdas capture this, so the FakeFaces must outlive the returned lookup for its counters
  // to be meaningful; the fifth lookup always answers with no face.
  SystemFaceLookup lookup() {
    return {[this] { return ui; }, [this] { ++tc_calls; return tc; }, [this] { ++sc_calls; return sc; },
            [this] { ++ja_calls; return ja; }, [] { return std::optional<drawing::FontData>(); }};
  }
};
drawing::FontData face(std::string_view family, std::uint32_t index = 0) { return {family, family, index}; }

// The traditional face is at collection index 1 and the simplified one at index 2, so a test can
// tell from the index alone which of them came back under "system-zh".
FakeFaces all_present() {
  return {face("Malgun Gothic"), face("Microsoft JhengHei", 1), face("Microsoft YaHei", 2), face("Yu Gothic")};
}

TEST(FontDefinitions, FamilyOrderPerLanguage) {
  struct Case {
    Language language;
    bool all;
    Families proportional;
  };
  // In every case "ui-400" comes first and "default" last. The language's own system face goes
  // before "system-ui". For other languages, "system-zh" is added after "system-ui" only when all
  // is true, and a Chinese language never gets it twice.
  const Case cases[] = {
      {Language::En, false, {"ui-400", "system-ui", "default"}},
      {Language::Ko, true, {"ui-400", "system-ui", "system-zh", "default"}},
      {Language::Ja, false, {"ui-400", "system-ja", "system-ui", "default"}},
      {Language::Ja, true, {"ui-400", "system-ja", "system-ui", "system-zh", "default"}},
      {Language::ZhHans, false, {"ui-400", "system-zh", "system-ui", "default"}},
      {Language::ZhHant, true, {"ui-400", "system-zh", "system-ui", "default"}},
  };
  for (const Case& c : cases) {
    FakeFaces faces = all_present();
    shell::FontDefinitions d = font_definitions(c.language, c.all, faces.lookup(), "");
    std::string label = std::string(program::language_variant_name(c.language)) + (c.all ? " all" : "");
    EXPECT_EQ(d.families["proportional"], c.proportional) << label;
    // The bolder and monospace families repeat the proportional order with only the first face
    // swapped; for Ja without all fonts, "monospace" is {"mono-500", "system-ja", "system-ui",
    // "default"}.
    for (auto [family, first] : {std::pair{"ui-500", "ui-500"}, {"ui-600", "ui-600"}, {"monospace", "mono-500"},
                                 {"mono-600", "mono-600"}}) {
      Families expected = c.proportional;
      expected[0] = first;
      EXPECT_EQ(d.families[family], expected) << label << " " << family;
    }
    EXPECT_EQ(faces.sc_calls, 1) << label;  // asked for whatever the language
    // Only ZhHant asks the traditional lookup, and its face, index 1 here, then stands behind
    // "system-zh".
    EXPECT_EQ(faces.tc_calls, c.language == Language::ZhHant ? 1 : 0) << label;
    EXPECT_EQ(faces.ja_calls, c.language == Language::Ja ? 1 : 0) << label;
  }
}

TEST(FontDefinitions, FacesBehindTheNames) {
  FakeFaces faces = all_present();
  shell::FontDefinitions tc = font_definitions(Language::ZhHant, true, faces.lookup(), "");
  EXPECT_EQ(tc.faces["system-zh"].index, 1);  // the traditional face stays with all fonts
  shell::FontDefinitions ja = font_definitions(Language::Ja, false, faces.lookup(), "");
  // The system-ui face, "Malgun Gothic" here, is not moved vertically.
  EXPECT_FLOAT_EQ(ja.faces["system-ui"].y_offset_factor, 0);
  // The Windows Japanese faces sit high and are moved down; a face with Latin-like metrics is not.
  for (auto [family, offset] : {std::pair{"Yu Gothic", 0.25f}, {"Meiryo", 0.25f}, {"MS Gothic", 0.25f},
                                {"Noto Sans CJK JP", 0.f}, {"Source Han Sans", 0.f}}) {
    // A fresh set per family changes only the Japanese answer, so the offset read is that of the
    // face registered as "system-ja".
    FakeFaces with = all_present();
    with.ja = face(family);
    EXPECT_FLOAT_EQ(font_definitions(Language::Ja, false, with.lookup(), "").faces["system-ja"].y_offset_factor, offset)
        << family;
  }
  // The built-in faces carry real font data of more than 10000 bytes, unlike the fake faces whose
  // bytes are just a family name.
  for (const char* name : {"ui-400", "ui-500", "ui-600", "mono-500", "mono-600"}) {
    ASSERT_TRUE(ja.faces.contains(name)) << name;
    EXPECT_GT(ja.faces[name].bytes.size(), 10000u) << name;
    EXPECT_EQ(ja.faces[name].index, 0);
  }
}

TEST(FontDefinitions, MissingSystemFacesAreLeftOut) {
  FakeFaces none;
  shell::FontDefinitions d = font_definitions(Language::ZhHans, true, none.lookup(), "");
  EXPECT_EQ(d.families["proportional"], (Families{"ui-400", "default"}));
  EXPECT_FALSE(d.faces.contains("system-zh"));
  FakeFaces only_mingliu{face("Malgun Gothic"), face("MingLiU"), std::nullopt, std::nullopt};
  d = font_definitions(Language::ZhHans, false, only_mingliu.lookup(), "");
  EXPECT_EQ(d.families["proportional"], (Families{"ui-400", "system-ui", "default"}));
}

TEST(FontDefinitions, SameInputsGiveEqualDefinitions) {
  FakeFaces faces = all_present();
  EXPECT_EQ(font_definitions(Language::Ko, false, faces.lookup(), "설정"),
            font_definitions(Language::Ko, false, faces.lookup(), "설정"));
  EXPECT_NE(font_definitions(Language::Ko, false, faces.lookup(), ""),
            font_definitions(Language::Ko, true, faces.lookup(), ""));
  // Even with an empty seed text, extra_characters already holds characters such as "→".
  EXPECT_NE(font_definitions(Language::Ko, false, faces.lookup(), "").extra_characters.find("→"), std::string::npos);
}

}  // namespace
}  // namespace orvelle::ui
