// The preferences' rules for the PC name and the autostart entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "orvelle/dnssd/advertise.h"
#include "orvelle/ui/app.h"
#include "orvelle/ui/prefs.h"
#include "orvelle/os/autostart.h"
#include "orvelle/os/files.h"
#include "orvelle/program/pc_name.h"
#include "test_env.h"

namespace orvelle::ui {
namespace {

TEST(PcName, LeavingTheFieldTrimsCapsAndFollowsTheDefault) {
  struct Case {
    std::string typed;
    std::optional<std::string> setting;
    std::string field;
  };
  // A PC name is one DNS label: 63 bytes, cut at a character boundary.
  const std::string full = "Ä" + std::string(61, 'b');
  std::string kanji;
  for (int i = 0; i < 20; ++i) kanji += "日";
  const Case cases[] = {
      {"  Lab PC \t", "Lab PC", "Lab PC"},
      {"\u3000Büro\u00a0", "Büro", "Büro"},                // Unicode blanks too
      {std::string(70, 'x'), std::string(63, 'x'), std::string(63, 'x')},
      {full + "ccccc", full, full},                        // 63 bytes, not characters
      {"a" + kanji + "日日", "a" + kanji, "a" + kanji},      // the cut falls inside a character
      {std::string(62, 'x') + " y", std::string(62, 'x'), std::string(62, 'x')},  // no blank at the cut
      {std::string(2'000'000, 'z'), std::string(63, 'z'), std::string(63, 'z')},  // a paste of 2 MB
      {"Lab\nPC", "LabPC", "LabPC"},                        // no line break
      {"", std::nullopt, "Desk"},
      {"   ", std::nullopt, "Desk"},
      {"Desk", std::nullopt, "Desk"},                      // the default is not stored
      {" Desk ", std::nullopt, "Desk"},
      {std::string("Lab\0PC", 6), "LabPC", "LabPC"},       // no stray NUL
      {"Lab\xF0\x9F\x98\x80PC", "Lab\xF0\x9F\x98\x80PC", "Lab\xF0\x9F\x98\x80PC"},  // emoji too
      {"Lab\xEF\xBF\xBDPC", "LabPC", "LabPC"},
      {"Lab\xff PC", "Lab PC", "Lab PC"},                  // broken UTF-8
  };
  for (const Case& c : cases) {
    auto outcome = pc_name_outcome(c.typed, "Desk");
    EXPECT_EQ(outcome.setting, c.setting) << c.typed.substr(0, 80);
    EXPECT_EQ(outcome.field, c.field) << c.typed.substr(0, 80);
  }
}

TEST(PcName, FieldKeepsWhatItCanDraw) {
  EXPECT_EQ(program::field_safe_text("Ana’s PC 日本"), "Ana’s PC 日本");
  EXPECT_EQ(program::field_safe_text("Sara’s iPhone 📱"), "Sara’s iPhone 📱");
  EXPECT_EQ(program::field_safe_text("a\nb\x7f" "c\u0085d"), "abcd");
}

TEST(AutostartEntry, ExecQuotesThePath) {
  struct Case {
    std::string path;
    std::string exec;
  };
  const Case cases[] = {
      {"/usr/bin/orvelle", R"("/usr/bin/orvelle" --tray)"},
      {"/home/a b/orvelle", R"("/home/a b/orvelle" --tray)"},
      {"/opt/say \"hi\"/orvelle", R"("/opt/say \\"hi\\"/orvelle" --tray)"},
      {"/opt/$HOME`x`/orvelle", R"("/opt/\\$HOME\\`x\\`/orvelle" --tray)"},
      {"/opt/back\\slash/orvelle", R"("/opt/back\\\\slash/orvelle" --tray)"},
      {"/opt/100%/orvelle", R"("/opt/100%%/orvelle" --tray)"},
  };
  for (const Case& c : cases) {
    auto exec = os::autostart_exec_value(c.path, "--tray");
    ASSERT_TRUE(exec) << c.path;
    EXPECT_EQ(*exec, c.exec) << c.path;
  }
  EXPECT_FALSE(os::autostart_exec_value("/opt/new\nline", "--tray"));
  EXPECT_FALSE(os::autostart_exec_value("/opt/\xff", "--tray"));
}

TEST(AutostartEntry, WrittenAndRemovedInTheSettingsFolder) {
  auto dir = std::filesystem::temp_directory_path() /
             ("orvelle-autostart-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(dir);
  orvelle::testing::set_env("XDG_CONFIG_HOME", orvelle::testing::env_text(dir));
  auto path = dir / "autostart" / "orvelle.desktop";
  ASSERT_TRUE(apply_autostart(true));
  auto text = os::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text->find("\nName=Orvelle\n"), std::string::npos);
  EXPECT_NE(text->find(" --tray\n"), std::string::npos);
  EXPECT_NE(text->find("\nExec=\"/"), std::string::npos);
  ASSERT_TRUE(apply_autostart(false));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(apply_autostart(false));  // already gone: fine

  // A settings folder that cannot be made gives a failure, and nothing is written.
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(os::write_file(dir / "blocker", "x"));
  orvelle::testing::set_env("XDG_CONFIG_HOME", orvelle::testing::env_text(dir / "blocker"));
  auto failed = apply_autostart(true);
  EXPECT_FALSE(failed);
  if (!failed) { EXPECT_FALSE(failed.error().message().empty()); }
  orvelle::testing::unset_env("XDG_CONFIG_HOME");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvelle::ui

namespace orvelle::ui {
namespace {

class Rename : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own: ctest runs the two tests at once, in processes of their own.
    dir_ = orvelle::testing::make_temp_folder("orvelle-rename");
    ASSERT_FALSE(dir_.empty());
    orvelle::testing::set_env("ORVELLE_CONFIG_DIR", orvelle::testing::env_text(dir_));
    orvelle::testing::set_env("ORVELLE_NAME", "Desk");
    app_.shared = std::make_shared<program::SharedState>();
  }
  void TearDown() override {
    orvelle::testing::unset_env("ORVELLE_CONFIG_DIR");
    orvelle::testing::unset_env("ORVELLE_NAME");
    std::filesystem::remove_all(dir_);
  }
  // Leaves the field with `typed`; the names advertised again.
  std::vector<std::string> leave(std::string typed) {
    std::filesystem::remove(dir_ / "settings.json");
    app_.pc_name = std::move(typed);
    std::vector<std::string> advertised;
    apply_pc_name(app_, [&advertised](App& app) {
      advertised.push_back(program::effective_pc_name(app.settings));
      app.advertisement.advertised_name = advertised.back();
    });
    return advertised;
  }
  bool saved() const { return std::filesystem::exists(dir_ / "settings.json"); }

  std::filesystem::path dir_;
  App app_;
};

TEST_F(Rename, AdvertisesOnlyAChangedNameOnceListening) {
  app_.listening_started = true;
  app_.advertisement.advertised_name = "Desk";
  EXPECT_EQ(leave("  Lab PC "), std::vector<std::string>{"Lab PC"});
  EXPECT_EQ(app_.pc_name, "Lab PC");
  EXPECT_TRUE(saved());
  // Leaving without a change rewrites the file and advertises nothing.
  EXPECT_TRUE(leave("Lab PC").empty());
  EXPECT_TRUE(saved());
  // Clearing the field goes back to the default name, advertised because it differs.
  EXPECT_EQ(leave(""), std::vector<std::string>{"Desk"});
  EXPECT_EQ(app_.settings.pc_name, std::nullopt);
  EXPECT_EQ(app_.pc_name, "Desk");
  // Typing the default stores no name and, already advertised, is not advertised again.
  EXPECT_TRUE(leave("Desk").empty());
  EXPECT_EQ(app_.settings.pc_name, std::nullopt);
}

TEST_F(Rename, BeforeListeningIsSavedButNotAdvertised) {
  app_.listening_started = false;
  EXPECT_TRUE(leave("Lab PC").empty());
  EXPECT_EQ(app_.settings.pc_name, "Lab PC");
  EXPECT_TRUE(saved());
}

}  // namespace
}  // namespace orvelle::ui
