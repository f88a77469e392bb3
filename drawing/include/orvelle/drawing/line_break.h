#pragma once
// Where a text's lines break at a width, by the rules of its script: at spaces in Latin,
// Cyrillic, Greek and Korean text; between any two Chinese or Japanese characters otherwise,
// except before closing punctuation and small kana and after opening punctuation. A word
// longer than the line breaks between characters.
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

// Whether the line may break between two adjacent characters with no space between them.
bool may_break_between(char32_t before, char32_t after);

}  // namespace orvelle::drawing
