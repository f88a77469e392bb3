// Lines break by the rules of each script. Every character is one unit wide (a space too),
// so a width of N holds N characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvelle/drawing/line_break.h"

namespace orvelle::drawing {
namespace {

std::vector<std::string> lines_of(std::string_view text, float width) {
  std::vector<std::string> out;
  for (const LineSpan& line : break_lines(text, width, [](char32_t) { return 1.f; }))
    out.emplace_back(text.substr(line.begin, line.end - line.begin));
  return out;
}

TEST(LineBreak, EachScriptBreaksByItsOwnRules) {
  struct Case {
    const char* what;
    std::string_view text;
    float width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Latin at spaces", "Close it, then open", 10, {"Close it,", "then open"}},
      {"spaces at a break are dropped", "one   two", 4, {"one", "two"}},
      {"a line feed always breaks", "a\nb c", 10, {"a", "b c"}},
      {"a word longer than the line breaks between characters", "abcdefgh ij", 3, {"abc", "def", "gh", "ij"}},
      {"Cyrillic at spaces", "Комп в сети", 6, {"Комп в", "сети"}},
      {"Greek at spaces", "Καλή μέρα", 6, {"Καλή", "μέρα"}},
      {"Korean at spaces, particle with its word", "민수의 iPhone을(를) 찾기", 10, {"민수의", "iPhone을(를)", "찾기"}},
      {"Japanese between any two characters", "接続するコード", 3, {"接続す", "るコー", "ド"}},
      {"no length mark at a line start", "接続コードを入力", 3, {"接続", "コード", "を入力"}},
      {"Japanese: a name stays whole after kana", "太郎のiPhoneに接続", 8, {"太郎の", "iPhoneに接", "続"}},
      {"Chinese between ideographs", "在电脑上打开", 4, {"在电脑上", "打开"}},
      {"no closing punctuation at a line start", "打开电脑。然后", 4, {"打开电", "脑。然后"}},
      {"no small kana at a line start", "ちょっと", 1.5f, {"ち", "ょ", "っ", "と"}},
      {"no opening punctuation at a line end", "设置「名称」", 3, {"设置", "「名", "称」"}},
      {"Latin word inside Chinese stays whole", "打开 iPhone 上的", 8, {"打开", "iPhone 上", "的"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text, c.width), c.lines) << c.what;
}

TEST(LineBreak, AtLeastOneCharacterALineAndNothingLost) {
  EXPECT_EQ(lines_of("日本", 0.5f), (std::vector<std::string>{"日", "本"}));
  EXPECT_EQ(lines_of("", 10), (std::vector<std::string>{""}));
  EXPECT_EQ(lines_of("x", 0), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace orvelle::drawing
