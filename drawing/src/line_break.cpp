#include "orvelle/drawing/line_break.h"

#include <algorithm>
#include <array>

#include "orvelle/utf8.h"

namespace orvelle::drawing {

namespace {

// Ideographs, kana and the CJK punctuation and full-width forms; Hangul is not among them:
// Korean breaks at spaces like Latin text.
bool breaks_anywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) ||   // radicals
         (c >= 0x3000 && c <= 0x30FF) ||   // CJK punctuation, hiragana, katakana
         (c >= 0x31C0 && c <= 0x31FF) ||   // strokes, katakana extensions
         (c >= 0x3400 && c <= 0x4DBF) ||   // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||   // unified ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||   // vertical forms
         (c >= 0xFF00 && c <= 0xFFEF) ||   // full-width and half-width forms
         (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

// Never at the start of a line: closing punctuation, small kana, iteration and length marks.
constexpr std::u32string_view NO_LINE_START =
    U"、。，．・：；？！）」』】〕〉》〗〙〛｝］｠〞〟ゝゞヽヾー々〻ぁぃぅぇぉっゃゅょゎゕゖ"
    U"ァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ゠〜～‐–—…‥"
    U")]},.:;!?%’”›»°′″℃￠｡｣､･ｧｨｩｪｫｬｭｮｯｰ";
// Never at the end of a line: opening punctuation.
constexpr std::u32string_view NO_LINE_END = U"（「『【〔〈《〖〘〚｛［｟〝([{‘“‹«￡￥＄｢";

}  // namespace

bool may_break_between(char32_t before, char32_t after) {
  if (!breaks_anywhere(before) && !breaks_anywhere(after)) return false;
  if (NO_LINE_START.find(after) != std::u32string_view::npos) return false;
  if (NO_LINE_END.find(before) != std::u32string_view::npos) return false;
  return true;
}

std::vector<LineSpan> break_lines(std::string_view text, float width, const std::function<float(char32_t)>& advance) {
  std::vector<LineSpan> lines;
  std::size_t line_begin = 0;
  float line_width = 0;          // from line_begin to here, spaces included
  bool has_break = false;        // a break opportunity on this line
  std::size_t break_end = 0;     // the line's end when broken there
  std::size_t break_next = 0;    // where the next line then begins
  float width_at_break = 0;      // line_width at break_next
  std::size_t spaces_begin = 0;  // start of the run of spaces before here
  bool after_space = false;
  char32_t before = 0;

  std::size_t at = 0;
  while (at < text.size()) {
    Utf8Char c = next_utf8_char(text.substr(at));
    if (c.length == 0) c = {0xFFFD, 1};
    std::size_t next = at + c.length;
    if (c.value == '\n') {
      lines.push_back({line_begin, after_space ? spaces_begin : at});
      line_begin = next, line_width = 0, has_break = false, after_space = false, before = 0;
      at = next;
      continue;
    }
    if (c.value == ' ') {
      if (!after_space) spaces_begin = at;
      after_space = true;
      // Spaces hang past the line's end; only what follows them breaks.
      line_width += advance(c.value);
      before = c.value;
      at = next;
      continue;
    }
    if (at > line_begin) {
      if (after_space) {
        has_break = true, break_end = spaces_begin, break_next = at, width_at_break = line_width;
      } else if (may_break_between(before, c.value)) {
        has_break = true, break_end = at, break_next = at, width_at_break = line_width;
      }
    }
    after_space = false;
    float w = advance(c.value);
    if (line_width + w > width && at > line_begin) {
      if (has_break && break_next > line_begin) {
        lines.push_back({line_begin, break_end});
        line_begin = break_next;
        line_width -= width_at_break;
        has_break = false;
      }
      // What is left of a word is still too long: it breaks before this character.
      if (line_width + w > width && at > line_begin) {
        lines.push_back({line_begin, at});
        line_begin = at;
        line_width = 0;
        has_break = false;
      }
    }
    line_width += w;
    before = c.value;
    at = next;
  }
  lines.push_back({line_begin, after_space ? spaces_begin : text.size()});
  return lines;
}

}  // namespace orvelle::drawing
