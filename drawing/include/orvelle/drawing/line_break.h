#pragma once
// Where a text's lines break at a width. The break opportunities are the Unicode rules'
// (os/line_breaks.h), with the usual rules for Chinese, Japanese and Korean on top:
// - Korean breaks at spaces only, so a particle such as 을(를) stays with its word;
// - a run of katakana (タップ, ブロック) or of hiragana stays whole, and hiragana stays with
//   what comes before it (ください。, 表示を), so Japanese breaks between such phrases;
// - a run of ideographs breaks only after an even number of them and keeps two at least on
//   each side, because most words are two characters long (直播, 电脑);
// - closing punctuation never starts a line and opening punctuation never ends one.
// A piece longer than the line breaks between characters. A last line of one character takes
// more from the line above where that line has an earlier opportunity.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace orvelle::drawing {

// A line as byte offsets into the text; spaces at a break and the line feed are left out.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(LineSpan, LineSpan) = default;
};

// The lines of `text` (UTF-8) no wider than `width`, measured by `advance` per character;
// a line feed always breaks. At least one character goes on every line.
std::vector<LineSpan> break_lines(std::string_view text, float width, const std::function<float(char32_t)>& advance);

// The pieces of `text` that no line breaks inside, unless a piece is wider than the line:
// between two break opportunities, without the spaces and line feeds at their ends.
std::vector<LineSpan> unbreakable_pieces(std::string_view text);

}  // namespace orvelle::drawing
