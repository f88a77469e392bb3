/*
 * Tests translate, translate_with, fill_placeholder and the mapping of language codes, locale
 * names and locale environment variables to Language. Translation tests change the process-wide
 * language with set_current_language, and InLanguage puts English back after each one. The
 * environment tests save, clear and later restore LC_ALL, LC_MESSAGES, LANG and LANGUAGE around
 * each test. Several checks compare data() pointers, which shows that translate returns a view of
 * either its own argument or the table's constant rather than a new string.
 */
#include "orvelle/program/i18n.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "test_env.h"

namespace orvelle::program {
namespace {

// Restores the process-wide language after each test.
class InLanguage : public ::testing::Test {
 protected:
  // The language is process-wide, so without this a test that changes it would leak into the next
  // test.
  void TearDown() override { set_current_language(Language::En); }
};

using Translation = InLanguage;

TEST_F(Translation, EnglishReturnsTheArgumentItself) {
  for (std::string_view text : {"Quit Orvelle", "Den's iPhone", ""}) {
    // Equal data() pointers show the result views the argument itself, for a table key, a text
    // outside the table and the empty string alike.
    EXPECT_EQ(translate(text).data(), text.data()) << text;
  }
}

TEST_F(Translation, RowsGivenInFullComeOutInEveryLanguage) {
  struct Row {
    std::string_view key;
    // Indexed by the Language value, in the same order as the table's columns.
    std::array<std::string_view, LANGUAGE_COUNT> cells;  // En, then the table's column order
  };
  const Row rows[] = {
      {"Connecting to {}…",
       {"Connecting to {}…", "{}에 연결하는 중…", "{} に接続中…", "正在连接 {}…", "正在連線 {}…", "Verbinde mit {}…",
        "Conectando con {}…", "Connexion à {}…", "Connessione a {}…", "Conectando a {}…"}},
      {"iPhone must be on Wi-Fi “{}”",
       {"iPhone must be on Wi-Fi “{}”", "iPhone은 Wi-Fi “{}”에 있어야 합니다",
        "iPhone は Wi-Fi「{}」に接続してください", "iPhone 必须连接 Wi-Fi“{}”", "iPhone 必須連上 Wi-Fi「{}」",
        "Das iPhone muss im WLAN „{}“ sein", "El iPhone debe estar en la red Wi-Fi “{}”",
        "L’iPhone doit être sur le Wi-Fi «\u202f{}\u202f»", "L’iPhone deve essere sul Wi-Fi “{}”",
        "O iPhone precisa estar no Wi-Fi “{}”"}},
      {"Quit Orvelle",
       {"Quit Orvelle", "Orvelle 끝내기", "Orvelle を終了", "退出 Orvelle", "結束 Orvelle", "Orvelle beenden",
        "Salir de Orvelle", "Quitter Orvelle", "Esci da Orvelle", "Sair do Orvelle"}},
      {"{} sent a wrong code",
       {"{} sent a wrong code", "{}에서 잘못된 코드를 보냈습니다", "{} から違うコードが送られました",
        "{} 发送了错误的代码", "{} 傳送了錯誤的代碼", "{} hat einen falschen Code gesendet",
        "{} envió un código incorrecto", "{} a envoyé un code erroné", "{} ha inviato un codice errato",
        "{} enviou um código errado"}},
  };
  // Each language is set in turn and the same key is looked up, so a shifted column shows up as a
  // mismatch.
  for (const auto& row : rows) {
    for (Language language : ALL_LANGUAGES) {
      set_current_language(language);
      EXPECT_EQ(translate(row.key), row.cells[static_cast<std::size_t>(language)])
          << row.key << " in " << language_code(language);
    }
  }
}

TEST_F(Translation, TextsOutsideTheTableComeBackUnchanged) {
  set_current_language(Language::De);
  EXPECT_EQ(translate("Quit Orvelle"), "Orvelle beenden");
  // A translation is the table's own constant, not a copy.
  const auto table = translation_table();
  const auto row = std::ranges::find_if(table, [](const TranslationRow& r) { return r[0] == "Quit Orvelle"; });
  ASSERT_NE(row, table.end());
  // The argument is a temporary std::string, so a result whose data() equals the German cell's
  // must point into the table, not into the argument.
  EXPECT_EQ(translate(std::string("Quit Orvelle")).data(), (*row)[static_cast<std::size_t>(Language::De)].data());
  // Matching is exact: a trailing space, other case or a shorter prefix all come back as the same
  // pointer that was passed in.
  for (std::string_view text : {"Den's iPhone", "Quit Orvelle ", "quit orvelle", "Quit", ""}) {
    EXPECT_EQ(translate(text).data(), text.data()) << "\"" << text << "\"";
  }
}

TEST_F(Translation, TranslateWithFillsThePlaceholderWhereTheLanguageNeedsIt) {
  set_current_language(Language::Ja);
  // In Japanese the placeholder comes before the particle, so the value lands at the front of the
  // text.
  EXPECT_EQ(translate_with("Connecting to {}…", "Den’s iPhone"), "Den’s iPhone に接続中…");
  EXPECT_EQ(translate_with("Connecting to {}…", std::string("A")), "A に接続中…");
  set_current_language(Language::Fr);
  EXPECT_EQ(translate_with("iPhone must be on Wi-Fi “{}”", "Maison"), "L’iPhone doit être sur le Wi-Fi «\u202fMaison\u202f»");
  set_current_language(Language::En);
  // Values that are not strings are formatted first, so the int 3 gives "Update to 3".
  EXPECT_EQ(translate_with("Update to {}", 3), "Update to 3");
  // A value is not scanned again for braces.
  EXPECT_EQ(translate_with("Showing {}", "{0} {}"), "Showing {0} {}");
}

// Each test runs in a process of its own, so this is the table's first use: it must be built
// once even when several threads look up at the same moment.
TEST_F(Translation, FirstLookupsFromSeveralThreadsAgree) {
  set_current_language(Language::It);
  std::vector<std::string_view> results(8);
  {
    std::vector<std::jthread> threads;
    for (auto& result : results) threads.emplace_back([&result] { result = translate("Close"); });
  }
  for (auto result : results) EXPECT_EQ(result, "Chiudi");
}

TEST(FillPlaceholder, ScansBracesLeftToRight) {
  struct Case {
    std::string_view text;
    std::string_view expected;  // with the value "V"
  };
  // From these cases, the first {} and every {0} take the value, while later {} and other indices
  // stay as written. A zero index may have leading zeros and one leading plus sign; -0, ++0,
  // spaces, letters and a number too big for 64 bits leave the braces as text. An unmatched { or }
  // is copied, and a { followed by another { is copied before the second is tried.
  const Case cases[] = {
      {"", ""},
      {"no braces", "no braces"},
      {"x{}y", "xVy"},
      {"{}{}", "V{}"},
      {"{}{}{}", "V{}{}"},
      {"{1}", "{1}"},
      {"{0}{0}", "VV"},
      {"{00}", "V"},
      {"{+0}", "V"},
      {"{0}{}", "VV"},      // {0} does not count as an automatic placeholder
      {"{}{0}", "VV"},
      {"{}{1}{}", "V{1}{}"},
      {"{-0}", "{-0}"},
      {"{+}", "{+}"},
      {"{++0}", "{++0}"},
      {"{ 0}", "{ 0}"},
      {"{0 }", "{0 }"},
      {"{x}", "{x}"},
      {"{", "{"},
      {"a { b", "a { b"},
      {"}{", "}{"},
      {"}", "}"},
      {"{{}", "{V"},        // the first brace's text is "{": copied, then "{}" is a placeholder
      {"{{}}", "{V}"},
      {"{x{}", "{xV"},
      {"{18446744073709551615}", "{18446744073709551615}"},   // fits, but is not 0
      {"{18446744073709551616}", "{18446744073709551616}"},   // does not fit
      {"{000000000000000000000000000000}", "V"},
  };
  // Each input is printed in quotes so that an empty text can be seen in the failure message.
  for (const auto& c : cases) EXPECT_EQ(fill_placeholder(c.text, "V"), c.expected) << "\"" << c.text << "\"";
}

TEST(LanguageCodes, MatchExactly) {
  // Codes match in full and with case: zh-hant, pt, pt-br, EN, a trailing space and an underscore
  // are all rejected, and Portuguese is known only as pt-BR.
  const std::pair<std::string_view, std::optional<Language>> cases[] = {
      {"en", Language::En},         {"ko", Language::Ko},         {"ja", Language::Ja},
      {"zh-Hans", Language::ZhHans}, {"zh-Hant", Language::ZhHant}, {"de", Language::De},
      {"es", Language::Es},         {"fr", Language::Fr},         {"it", Language::It},
      {"pt-BR", Language::Pt},      {"zh-hant", std::nullopt},    {"pt", std::nullopt},
      {"pt-br", std::nullopt},      {"EN", std::nullopt},         {"Pt", std::nullopt},
      {"de ", std::nullopt},        {"", std::nullopt},           {"zh_Hans", std::nullopt},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(language_from_code(code), expected) << code;
  // Each language's own code must map back to that language.
  for (Language language : ALL_LANGUAGES) EXPECT_EQ(language_from_code(language_code(language)), language);
}

TEST(LocaleNames, MapToLanguages) {
  // Unlike codes, locale names are matched loosely: case is ignored, surrounding whitespace is
  // trimmed, _ and - both separate parts, and .charset and @modifier suffixes are dropped. Chinese
  // gives traditional for TW, HK, MO and zh-Hant-TW, and for zh-Hans-HK too; plain zh, CN and SG
  // give simplified. Any Portuguese or Spanish region maps to that one column, and unknown, C,
  // POSIX, empty or malformed names give English.
  const std::pair<std::string_view, Language> cases[] = {
      {"ko-KR", Language::Ko},        {"ja-JP", Language::Ja},           {"zh-CN", Language::ZhHans},
      {"zh-SG", Language::ZhHans},    {"zh-TW", Language::ZhHant},       {"zh-HK", Language::ZhHant},
      {"zh-MO", Language::ZhHant},    {"zh-Hant-TW", Language::ZhHant},  {"zh-Hans-HK", Language::ZhHant},
      {"pt-PT", Language::Pt},        {"pt-BR", Language::Pt},           {"es-419", Language::Es},
      {"en-GB", Language::En},        {"fil-PH", Language::En},          {"nl-NL", Language::En},
      {"de_DE", Language::De},        {"de_DE.UTF-8", Language::De},     {"fr_CA@euro", Language::Fr},
      {"it.UTF-8", Language::It},     {"zh_TW.UTF-8", Language::ZhHant}, {"zh_CN.GB18030", Language::ZhHans},
      {"zh", Language::ZhHans},       {"ZH-HANT", Language::ZhHant},     {"  ko_KR \n", Language::Ko},
      {"de_DE.\xff", Language::De},   {"C", Language::En},               {"C.UTF-8", Language::En},
      {"POSIX", Language::En},        {"", Language::En},                {"-", Language::En},
      {"d", Language::En},            {"sr@latin", Language::En},        {"\xc3\x84s", Language::En},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(language_from_locale_name(name), expected) << "\"" << name << "\"";
}

// Sets or unsets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // All four are cleared before each test, so the settings of the machine running the tests cannot
  // decide a result.
  static constexpr const char* NAMES[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  void SetUp() override {
    for (const char* name : NAMES) {
      const char* value = std::getenv(name);
      // Keeps unset apart from empty, so that TearDown can restore each variable exactly.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      orvelle::testing::unset_env(name);
    }
  }
  void TearDown() override {
    // saved_ was filled in NAMES order, so entry i belongs to NAMES[i].
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) orvelle::testing::set_env(NAMES[i], saved_[i]->c_str());
      else orvelle::testing::unset_env(NAMES[i]);
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironment, FollowsLcAllThenLcMessagesThenLang) {
  // With every variable cleared the result is English.
  EXPECT_EQ(language_from_locale(), Language::En);
  orvelle::testing::set_env("LANG", "ja_JP.UTF-8");
  EXPECT_EQ(language_from_locale(), Language::Ja);
  orvelle::testing::set_env("LC_MESSAGES", "de_DE.UTF-8");
  EXPECT_EQ(language_from_locale(), Language::De);
  // Each variable set here overrides the ones set before it: LANG, then LC_MESSAGES, then LC_ALL.
  orvelle::testing::set_env("LC_ALL", "zh_TW.UTF-8");
  EXPECT_EQ(language_from_locale(), Language::ZhHant);
  orvelle::testing::set_env("LC_ALL", "");  // empty counts as unset
  EXPECT_EQ(language_from_locale(), Language::De);
  orvelle::testing::set_env("LC_MESSAGES", "C");  // a set value is used even when it names no language of ours
  EXPECT_EQ(language_from_locale(), Language::En);
}

// LANGUAGE, a list of languages, comes first as in every program that gettext translates: its
// first entry with a translation here wins, and none means English. The C locale fixes the
// messages whatever LANGUAGE says.
TEST_F(LocaleEnvironment, LanguageListComesFirstUnlessTheLocaleIsC) {
  struct Case {
    const char* language;  // LANGUAGE; nullptr: unset
    const char* lc_all;
    const char* lang;
    Language expected;
  };
  // Each LANGUAGE entry is a locale name such as de_DE or pt_BR; the first that names one of the
  // table's languages wins, and en counts as one, which is why en:fr gives English.
  const Case cases[] = {
      {"fr:en", nullptr, "en_US.UTF-8", Language::Fr},
      {"en:fr", nullptr, "de_DE.UTF-8", Language::En},
      {"nl:de_DE:fr", nullptr, "en_US.UTF-8", Language::De},  // no Dutch: the next entry
      {"nl:sv", nullptr, "ja_JP.UTF-8", Language::En},         // none translated: English
      {"::pt_BR::", nullptr, "en_US.UTF-8", Language::Pt},     // empty entries skipped
      {"zh_TW:zh", nullptr, "en_US.UTF-8", Language::ZhHant},
      {"", nullptr, "ja_JP.UTF-8", Language::Ja},              // empty: the locale decides
      {nullptr, nullptr, "ja_JP.UTF-8", Language::Ja},
      {"fr", "it_IT.UTF-8", "en_US.UTF-8", Language::Fr},
      {"fr", nullptr, "C", Language::En},
      {"fr", nullptr, "POSIX", Language::En},
      {"fr", nullptr, "C.UTF-8", Language::En},
      {"fr", "C", "de_DE.UTF-8", Language::En},                // LC_ALL wins over LANG
      {"fr", nullptr, nullptr, Language::En},                  // no locale at all is C
  };
  // A null value unsets the variable, so each case sees exactly its three settings; LC_MESSAGES
  // stays cleared from SetUp.
  auto put = [](const char* name, const char* value) {
    if (value) orvelle::testing::set_env(name, value);
    else orvelle::testing::unset_env(name);
  };
  // The cases run one after another in the same environment, which is why every case sets all
  // three variables.
  for (const Case& c : cases) {
    put("LANGUAGE", c.language);
    put("LC_ALL", c.lc_all);
    put("LANG", c.lang);
    EXPECT_EQ(language_from_locale(), c.expected)
        << "LANGUAGE=" << (c.language ? c.language : "(unset)") << " LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
}

}  // namespace
}  // namespace orvelle::program
