// Lines break by the rules of each script. Every character is one unit wide (a space too),
// so a width of N holds N characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvelle/drawing/line_break.h"

namespace orvelle::drawing {
namespace {

// Every character measures 1, so a width of N fits N characters. Each returned span holds byte
// offsets into text, and the line is cut out of text with them.
std::vector<std::string> lines_of(std::string_view text, float width) {
  std::vector<std::string> out;
  for (const LineSpan& line : break_lines(text, width, [](char32_t) { return 1.f; }))
    out.emplace_back(text.substr(line.begin, line.end - line.begin));
  return out;
}

// Each case gives a text, a width in characters and the expected lines. Spaces at a break are not
// part of either line, and punctuation and particles stay with their neighbours.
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
      {"after a hyphen", "Wi-Fi on", 4, {"Wi-", "Fi", "on"}},
      {"Cyrillic at spaces", "Комп в сети", 6, {"Комп в", "сети"}},
      {"Greek at spaces", "Καλή μέρα", 6, {"Καλή", "μέρα"}},
      {"Korean at spaces, particle with its word", "민수의 iPhone을(를) 찾기", 10, {"민수의", "iPhone을(를)", "찾기"}},
      {"Korean never between syllables", "연결하려면 코드를 입력", 4, {"연결하려", "면", "코드를", "입력"}},
      {"katakana and hiragana runs stay whole", "接続するコード", 4, {"接続する", "コード"}},
      {"hiragana stays with what comes before it", "接続コードを入力", 3, {"接続", "コード", "を入力"}},
      {"a Latin name between kana", "太郎のiPhoneに接続", 8, {"太郎の", "iPhoneに", "接続"}},
      {"a request stays whole with its full stop", "もう一度タップしてください。", 10,
       {"もう一度", "タップしてください。"}},
      {"a katakana word stays whole", "ブロックを解除", 4, {"ブロック", "を解除"}},
      {"ideographs by twos", "在电脑上打开", 4, {"在电脑上", "打开"}},
      {"a two-character word stays whole", "这台电脑的名称", 3, {"这台", "电脑", "的名称"}},
      {"no ideograph alone at either end of a run", "开始直播", 3, {"开始", "直播"}},
      {"no closing punctuation at a line start", "打开电脑。然后", 4, {"打开", "电脑。", "然后"}},
      {"a run without opportunities breaks where it must", "ちょっと", 1.5f, {"ち", "ょ", "っ", "と"}},
      {"no opening punctuation at a line end", "设置「名称」", 4, {"设置", "「名称」"}},
      {"a Latin word inside Chinese stays whole", "打开 iPhone 上的", 8, {"打开", "iPhone", "上的"}},
      {"no single character alone on the last line", "aa bb c", 5, {"aa", "bb c"}},
      {"unless the line above has nothing to give", "abcde f", 5, {"abcde", "f"}},
      {"guillemets hold to their words with no-break spaces", "Touchez «\u202fAfficher\u202f» puis", 12,
       {"Touchez", "«\u202fAfficher\u202f»", "puis"}},
  };
  // The case description is printed with a failure, since several cases share one width.
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text, c.width), c.lines) << c.what;
}

TEST(LineBreak, AtLeastOneCharacterALineAndNothingLost) {
  // A width smaller than one character still puts one character on each line.
  EXPECT_EQ(lines_of("日本", 0.5f), (std::vector<std::string>{"日", "本"}));
  // Empty text gives one empty line, not zero lines.
  EXPECT_EQ(lines_of("", 10), (std::vector<std::string>{""}));
  // A zero width does not drop the character.
  EXPECT_EQ(lines_of("x", 0), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace orvelle::drawing
