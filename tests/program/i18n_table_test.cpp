/*
 * Checks the translation table against the interface: its keys must be exactly INTERFACE_TEXTS,
 * each cell must be well formed, each column must be in its language's script, and every literal
 * passed to translate or translate_with in the program's sources must be a key. Column 0 of each
 * row is the English key, and a Language value cast to an index picks the other columns. The
 * source check walks several folders with source_files and translated_literals, and the last test
 * pins down which call forms that scanner accepts.
 */
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvelle/program/i18n.h"
#include "i18n_key_scan.h"
#include "orvelle/utf8.h"

namespace orvelle::program {
namespace {

// Every text the interface shows, byte for byte (curly quotes, "…", "·" and "›" included).
const std::vector<std::string_view> INTERFACE_TEXTS = {
    "Orvelle is already open",
    "Allow",
    "Always on top",
    "Always on top: on",
    "Another Orvelle on this PC is using the network port. Close it, then open this one again.",
    "App",
    "Appearance",
    "Back",
    "Bring it back to this PC’s Wi-Fi, then tap Show again.",
    "Cancel",
    "Change…",
    "Check for updates",
    "Checking…",
    "Close",
    "Closing the window leaves Orvelle in the tray",
    "Code",
    "Connect this PC to Wi-Fi, then open Orvelle again.",
    "Connecting to {}…",
    "Connection code",
    "Continue",
    "Copy version",
    "Couldn't check for updates",
    "Couldn't save: {}",
    "Dark",
    "Disconnect",
    "Exit full screen (Esc)",
    "Find",
    "Find this PC",
    "Fix network access",
    "Full screen (F11)",
    "In the Orvelle app on your iPhone",
    "iPhone must be on the same Wi-Fi as this PC",
    "iPhone must be on Wi-Fi “{}”",
    "iPhones ask for the code each time",
    "iPhones can’t find this PC",
    "iPhones can’t reach this PC until Orvelle may use the network.",
    "Keep Orvelle open on your iPhone",
    "Keep waiting when closed",
    "Language",
    "Light",
    "Lost the connection to {}",
    "Name",
    "New code",
    "New code every launch",
    "No iPhone app yet?",
    "No tray on this desktop: closing the window quits Orvelle",
    "On your iPhone, pick {} and enter",
    "One question from Windows first",
    "Open Orvelle",
    "Open folder",
    "Phones that saved the old code will ask for the new one",
    "Pictures and Videos › Orvelle",
    "Privacy",
    "Quit Orvelle",
    "Record",
    "Recording saved to {}",
    "The disk is full. The recording was saved up to that moment in {}",
    "This folder's name can't be stored. Choose another folder.",
    "Recording {}",
    "Recordings & screenshots",
    "Rejoin “{}” on the iPhone, then tap Show again.",
    "Scan with the iPhone camera",
    "Screenshot",
    "Screenshot saved to {}",
    "Send feedback",
    "Settings",
    "Show",
    "Showing {}",
    "Start with Windows",
    "Stays on this network · no account",
    "Stop recording",
    "System",
    "Tap Show",
    "Tap Show on the iPhone to connect again.",
    "Terms",
    "The 4 digits above, once per PC",
    "The code here is right. Type it again on the iPhone.",
    "Then Start Broadcast",
    "This PC",
    "This PC picked a new code. Type the new one on your iPhone.",
    "Too many wrong codes",
    "Type the code",
    "Update to {}",
    "Waiting for your iPhone",
    "Waits in the tray, ready for your iPhone",
    "What iPhones list",
    "What you’ll see next",
    "What's new in {}",
    "Windows Firewall blocks Orvelle",
    "Windows Security",
    "Windows will ask whether Orvelle may use the network. Choose Allow, so your iPhone can reach this PC over Wi-Fi. Nothing leaves your network.",
    "You have the latest version",
    "{} left the Wi-Fi",
    "{} sent a wrong code",
};

// Counts non-overlapping occurrences by jumping past each match; for example "{}{}" holds two "{}"
// and "{{}" holds one.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Decodes UTF-8 from the lead byte alone and takes the input as valid; for E2 80 A6 the length is
// 3, the lead gives 0xE2 & 0x0F = 2, and the two continuation bytes make 0x2026.
std::vector<std::uint32_t> code_points(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Precomposed Hangul syllables, hiragana and katakana together, and the main CJK Unified
// Ideographs block; other blocks are not counted.
bool is_hangul(std::uint32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool is_kana(std::uint32_t c) { return c >= 0x3040 && c <= 0x30FF; }
bool is_ideograph(std::uint32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

TEST(TranslationTable, HoldsExactlyTheInterfaceTexts) {
  std::set<std::string_view> keys;
  // insert returns false in second when the key is already present.
  for (const auto& row : translation_table()) EXPECT_TRUE(keys.insert(row[0]).second) << "repeated key: " << row[0];
  for (auto text : INTERFACE_TEXTS) EXPECT_TRUE(keys.contains(text)) << "no row for: " << text;
  const std::set<std::string_view> expected(INTERFACE_TEXTS.begin(), INTERFACE_TEXTS.end());
  // In the other direction, a row whose key the interface no longer uses fails here.
  for (auto key : keys) EXPECT_TRUE(expected.contains(key)) << "row for an unknown text: " << key;
  // is_translation_key must agree with the table for every interface text.
  for (auto text : INTERFACE_TEXTS) EXPECT_TRUE(is_translation_key(text)) << text;
}

TEST(TranslationTable, EveryCellIsAFinishedText) {
  for (const auto& row : translation_table()) {
    // The English key sets how many {} placeholders every cell in the row must hold.
    const std::size_t placeholders = count(row[0], "{}");
    // Column 0 is included, so the key itself must pass the same rules.
    for (std::size_t column = 0; column < LANGUAGE_COUNT; ++column) {
      const std::string_view cell = row[column];
      SCOPED_TRACE(::testing::Message() << "key \"" << row[0] << "\" column " << column << ": \"" << cell << "\"");
      ASSERT_FALSE(cell.empty());
      ASSERT_TRUE(is_valid_utf8(cell));
      EXPECT_EQ(trim_unicode_space(cell), cell) << "space at an end";
      EXPECT_EQ(count(cell, "{}"), placeholders);
      // Counting single braces as well makes any other brace fail; for example {0} adds a { with
      // no matching {}.
      EXPECT_EQ(count(cell, "{"), placeholders) << "a brace other than the placeholder";
      EXPECT_EQ(count(cell, "}"), placeholders) << "a brace other than the placeholder";
      // A guillemet holds to its word with a no-break space, never stands alone on a line.
      for (std::string_view loose : {"« ", " »", "«\u00a0 ", " \u00a0»"})
        EXPECT_EQ(cell.find(loose), std::string_view::npos) << "a guillemet beside a breaking space";
      // When the key contains the product name, every cell must keep it untranslated.
      if (row[0].find("Orvelle") != std::string_view::npos) {
        EXPECT_NE(cell.find("Orvelle"), std::string_view::npos) << "the product name is not translated";
      }
    }
  }
}

// A column shifted by one, or a cell pasted into the wrong language, shows up as the wrong script.
TEST(TranslationTable, EachColumnIsWrittenInItsLanguagesScript) {
  for (const auto& row : translation_table()) {
    for (Language language : ALL_LANGUAGES) {
      const auto cps = code_points(row[static_cast<std::size_t>(language)]);
      const bool hangul = std::ranges::any_of(cps, is_hangul);
      const bool kana = std::ranges::any_of(cps, is_kana);
      const bool ideograph = std::ranges::any_of(cps, is_ideograph);
      SCOPED_TRACE(::testing::Message() << row[0] << " in " << language_code(language));
      // Korean needs Hangul and neither of the other two; Japanese needs kana or ideographs and no
      // Hangul; both Chinese columns need ideographs without kana or Hangul; every other language
      // may use none of the three.
      switch (language) {
        case Language::Ko: EXPECT_TRUE(hangul && !kana && !ideograph); break;
        case Language::Ja: EXPECT_TRUE((kana || ideograph) && !hangul); break;
        case Language::ZhHans:
        case Language::ZhHant: EXPECT_TRUE(ideograph && !kana && !hangul); break;
        default: EXPECT_FALSE(hangul || kana || ideograph);
      }
    }
  }
}

// Any translate("...") or translate_with("...") literal in the program's sources must be a key:
// a missing row would silently show English.
TEST(TranslationTable, EveryTextTheCodeTranslatesIsAKey) {
  const std::filesystem::path root = ORVELLE_SOURCE_DIR;
  std::size_t scanned = 0;
  // Only these folders are scanned, so a call elsewhere is not checked.
  for (const char* folder : {"src", "app", "core", "qa", "icons", "shell"}) {
    for (const auto& file : testing::source_files(root / folder)) {
      // Binary mode keeps the bytes as they are, so the literals compare byte for byte with the
      // keys.
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      ++scanned;
      for (const auto& literal : testing::translated_literals(text.str())) {
        EXPECT_TRUE(is_translation_key(literal.text))
            << file.lexically_relative(root).string() << ":" << literal.line << ": \"" << literal.text
            << "\" is not in the translation table";
      }
    }
  }
  // Guards against a wrong root, which would otherwise let the test pass with nothing scanned.
  EXPECT_GT(scanned, 0u) << "no sources found under " << root;
}

// Calls g, h, i and the final comment must yield nothing: a variable argument, a longer identifier
// on either side, and a name with no parenthesis.
TEST(TranslatedLiterals, FindsEveryFormOfCall) {
  const std::string source = R"src(
    auto a = translate("Back");
    auto b = orvelle::translate_with ( "Showing {}", name);
    auto c = translate(
        "Windows will ask "
        "whether");
    auto d = translate("Can\'t \"x\" \u2026\n");
    auto e = translate(u8"Close");
    auto f = translate(R"(Raw "text")");
    auto g = translate(variable);
    auto h = my_translate("Not a call");
    auto i = translated("Not a call");
    // translate the text below
  )src";
  const auto found = testing::translated_literals(source);
  std::vector<std::string> texts;
  for (const auto& literal : found) texts.push_back(literal.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Back", "Showing {}", "Windows will ask whether",
                                             "Can't \"x\" \xE2\x80\xA6\n", "Close", "Raw \"text\""}));
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_EQ(found[2].line, 4);
}

}  // namespace
}  // namespace orvelle::program
