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
    EXPECT_EQ(next_utf8_char(text).length, text.size());
  }
  std::string replaced;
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
  EXPECT_EQ(escape_control("Anna\n[fake] line\x1b[31m\\"), "Anna\\x0a[fake] line\\x1b[31m\\\\");
}

TEST(Utf8, PathsKeepTheirNamesBothWays) {
  // Names outside any ANSI code page: on Windows path::string() would throw for them.
  const std::string name = "Bilder \xC3\xA9t\xC3\xA9/\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xB1.png";
  std::filesystem::path path = path_from_utf8(name);
  EXPECT_EQ(path_to_utf8(path), name);
  EXPECT_EQ(path_to_utf8(path.filename()), "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xB1.png");
  EXPECT_EQ(path_to_utf8(path.extension()), ".png");
  EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
}

}  // namespace
}  // namespace orvelle
