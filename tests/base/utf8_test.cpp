/*
 * Pins down the UTF-8 helpers: validation, decoding one character together with its byte length,
 * encoding a code point, trimming Unicode white space, escaping control bytes, shortening text for
 * logs and for shown names, and converting file system paths. A decoding failure comes back as
 * value 0 with length 0. Encoding is checked as the inverse of decoding.
 */
#include "orvelle/utf8.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(Utf8, ValidatesWellFormedText) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xE4\xBD\xA0\xE5\xA5\xBD"));   // 你好
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));           // U+1F600
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                  // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));              // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));          // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE4\xBD"));                  // cut short
}

TEST(Utf8, ReadsOneCharacterAtATime) {
  struct Case {
    std::string_view text;
    char32_t value;
    std::size_t length;
  };
  // Only the first character is read. Empty input and every malformed start both give value 0 and
  // length 0.
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9t\xC3\xA9", U'\u00E9', 2},         // é, the rest ignored
      {"\xE5\xAE\xA2\xE5\x8E\x85", U'\u5BA2', 3},  // 客
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"", 0, 0},
      {"\xC0\xAF", 0, 0},          // overlong
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xE4\xBD", 0, 0},          // cut short
      {"\x80", 0, 0},               // a continuation byte alone
  };
  for (const Case& c : cases) {
    Utf8Char read = next_utf8_char(c.text);
    EXPECT_EQ(read.value, c.value) << testing::PrintToString(c.text);
    EXPECT_EQ(read.length, c.length) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, WritesWhatItReads) {
  for (char32_t c : {U'A', U'\u00E9', U'\u25A0', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    append_utf8(text, c);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(next_utf8_char(text).value, c);
    // The length read back must cover the whole encoding, so each code point is written in its
    // shortest form, up to four bytes for U+10FFFF.
    EXPECT_EQ(next_utf8_char(text).length, text.size());
  }
  std::string replaced;
  // A lone surrogate and a value past U+10FFFF have no encoding, so each is written as the
  // replacement character rather than dropped.
  append_utf8(replaced, 0xD800);
  append_utf8(replaced, 0x110000);
  EXPECT_EQ(replaced, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeSpace) {
  EXPECT_EQ(trim_unicode_space(" \t0042\r\n"), "0042");
  EXPECT_EQ(trim_unicode_space("\xE3\x80\x80" "12\xC2\xA0"), "12");  // ideographic and no-break space
  EXPECT_EQ(trim_unicode_space("a b"), "a b");
  EXPECT_EQ(trim_unicode_space("   "), "");
}

TEST(Utf8, EscapesControlCharacters) {
  // Each control byte, ESC included, becomes \x and two hex digits, and a backslash is doubled.
  // One logged value can then neither break the line nor colour the terminal.
  EXPECT_EQ(escape_control("Anna\n[fake] line\x1b[31m\\"), "Anna\\x0a[fake] line\\x1b[31m\\\\");
}

TEST(Utf8, LogTextIsEscapedValidAndShort) {
  const std::string long_name(70'000, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"Anna's iPhone", "Anna's iPhone"},
      {"bell\x07 esc\x1b[2J del\x7f", "bell\\x07 esc\\x1b[2J del\\x7f"},
      {"csi \xc2\x9b" "1m", "csi \\u009b1m"},  // C1 controls act like ESC [ on some terminals
      {"bad \xff\xc3 end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"back\\slash", "back\\\\slash"},
      {std::string(120, 'x'), std::string(120, 'x')},
      {std::string(121, 'x'), std::string(120, 'x') + "\u2026"},
      {long_name, std::string(120, 'a') + "\u2026"},
      // Characters, not bytes, are counted: 120 three-byte characters stay whole.
      {[] { std::string s; for (int i = 0; i < 130; ++i) s += "\u6771"; return s; }(),
       [] { std::string s; for (int i = 0; i < 120; ++i) s += "\u6771"; return s + "\u2026"; }()},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(log_text(text), logged) << text.substr(0, 40);
  EXPECT_EQ(log_text("abcdef", 3), "abc\u2026");
}

TEST(Utf8, AShownNameLosesItsControlsAndIsCutShort) {
  // shown_name drops controls instead of escaping them and trims both ends. It keeps 32 characters
  // before the ellipsis and drops a space that would come right before it.
  const std::pair<std::string, std::string> cases[] = {
      {"Ana\u2019s iPhone", "Ana\u2019s iPhone"},
      {"  Ana\r\n", "Ana"},
      {"Ana\nOrvelle: new code 1234", "AnaOrvelle: new code 1234"},
      {"\x1b[2JAna\x7f\xc2\x85", "[2JAna"},                      // ESC, DEL and C1 go, their text stays
      {"\u202eenohPi\u202c \u2066x\u2069\u2028y", "enohPi xy"},  // bidirectional controls and separators
      {"Ana\xff", "Ana\ufffd"},
      {std::string(40, 'a'), std::string(32, 'a') + "\u2026"},
      {std::string(31, 'a') + " bcd", std::string(31, 'a') + "\u2026"},  // no space before the ellipsis
      {std::string(500, '\n') + "Ana", "Ana"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(shown_name(text), shown) << text.substr(0, 40);
  EXPECT_EQ(shown_name("abcdef", 3), "abc\u2026");
}

TEST(Utf8, PathsKeepTheirNamesBothWays) {
  // Names outside any ANSI code page: on Windows path::string() would throw for them.
  const std::string name = "Bilder \xC3\xA9t\xC3\xA9/\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xB1.png";
  // Conversion goes through UTF-8 in both directions, so names that no code page holds survive,
  // and so do the parts taken from the path.
  std::filesystem::path path = path_from_utf8(name);
  EXPECT_EQ(path_to_utf8(path), name);
  EXPECT_EQ(path_to_utf8(path.filename()), "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xB1.png");
  EXPECT_EQ(path_to_utf8(path.extension()), ".png");
  EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
}

}  // namespace
}  // namespace orvelle
