#include "orvelle/drawing/line_break.h"

#include <string>

#include "orvelle/os/line_breaks.h"
#include "orvelle/utf8.h"

namespace orvelle::drawing {

namespace {

enum class Kind { Other, Space, Hangul, Hiragana, Katakana, Ideograph };

Kind kind_of(char32_t c) {
  if (c == U' ' || c == U'\n' || c == U'\t' || c == 0x3000) return Kind::Space;
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
    return Kind::Hangul;
  if ((c >= 0x3041 && c <= 0x309F)) return Kind::Hiragana;
  // The length mark ー and the middle dot belong to katakana words.
  if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F))
    return Kind::Katakana;
  if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0x20000 && c <= 0x3FFFF) || c == 0x3005)
    return Kind::Ideograph;
  return Kind::Other;
}

struct Decoded {
  std::u32string chars;
  std::vector<std::size_t> offsets;  // byte offset of each character, then the text's size
};

Decoded decode(std::string_view text) {
  Decoded out;
  for (std::size_t at = 0; at < text.size();) {
    Utf8Char c = next_utf8_char(text.substr(at));
    if (c.length == 0) c = {0xFFFD, 1};
    out.chars.push_back(c.value);
    out.offsets.push_back(at);
    at += c.length;
  }
  out.offsets.push_back(text.size());
  return out;
}

// The break opportunities after each character, the Unicode rules' with the CJK ones on top.
std::vector<os::LineBreak> opportunities(const std::u32string& chars) {
  std::vector<os::LineBreak> breaks = os::line_breaks(chars);
  std::size_t n = chars.size();
  // Where each run of ideographs began, for the two-character rule.
  std::size_t run_begin = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    Kind a = kind_of(chars[i]), b = kind_of(chars[i + 1]);
    if (a == Kind::Ideograph && (i == 0 || kind_of(chars[i - 1]) != Kind::Ideograph)) run_begin = i;
    if (breaks[i] != os::LineBreak::Allowed) continue;
    bool keep = false;
    if (a != Kind::Space && b != Kind::Space && (a == Kind::Hangul || b == Kind::Hangul)) keep = true;
    if (a == Kind::Katakana && b == Kind::Katakana) keep = true;
    if (b == Kind::Hiragana && a != Kind::Space) keep = true;
    if (a == Kind::Ideograph && b == Kind::Ideograph) {
      std::size_t run_end = i + 1;
      while (run_end < n && kind_of(chars[run_end]) == Kind::Ideograph) ++run_end;
      std::size_t before = i + 1 - run_begin, after = run_end - (i + 1);
      keep = before % 2 != 0 || before < 2 || after < 2;
    }
    if (keep) breaks[i] = os::LineBreak::None;
  }
  return breaks;
}

bool is_space(char32_t c) { return c == U' ' || c == U'\n'; }

}  // namespace

std::vector<LineSpan> unbreakable_pieces(std::string_view text) {
  Decoded d = decode(text);
  auto breaks = opportunities(d.chars);
  std::vector<LineSpan> pieces;
  std::size_t begin = 0, n = d.chars.size();
  auto close = [&](std::size_t end) {
    std::size_t first = begin, last = end;
    while (first < last && is_space(d.chars[first])) ++first;
    while (last > first && is_space(d.chars[last - 1])) --last;
    if (last > first) pieces.push_back({d.offsets[first], d.offsets[last]});
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (breaks[i] != os::LineBreak::None || d.chars[i] == U' ') {
      close(i + 1);
      begin = i + 1;
    }
  }
  close(n);
  return pieces;
}

std::vector<LineSpan> break_lines(std::string_view text, float width, const std::function<float(char32_t)>& advance) {
  Decoded d = decode(text);
  const std::u32string& chars = d.chars;
  std::size_t n = chars.size();
  auto breaks = opportunities(chars);
  std::vector<float> widths(n);
  for (std::size_t i = 0; i < n; ++i) widths[i] = chars[i] == U'\n' ? 0.f : advance(chars[i]);
  // The width of characters [from, to) without the spaces at its end, which hang past a line.
  auto measure = [&](std::size_t from, std::size_t to) {
    while (to > from && is_space(chars[to - 1])) --to;
    float w = 0;
    for (std::size_t i = from; i < to; ++i) w += widths[i];
    return w;
  };
  auto trimmed_end = [&](std::size_t from, std::size_t to) {
    while (to > from && is_space(chars[to - 1])) --to;
    return to;
  };

  std::vector<std::pair<std::size_t, std::size_t>> lines;  // in characters: [begin, next line's begin)
  std::size_t begin = 0;
  while (begin <= n) {
    std::size_t last_break = 0;  // the line ends after character last_break - 1; 0: none yet
    float w = 0;
    std::size_t i = begin;
    bool fed = false;
    for (; i < n; ++i) {
      if (chars[i] == U'\n') {
        fed = true;
        break;
      }
      if (!is_space(chars[i]) && w + widths[i] > width && i > begin) break;
      w += widths[i];
      if (breaks[i] != os::LineBreak::None || (i + 1 < n && chars[i] == U' ')) last_break = i + 1;
    }
    if (fed) {
      lines.emplace_back(begin, i + 1);
      begin = i + 1;
      continue;
    }
    if (i >= n) {
      lines.emplace_back(begin, n);
      break;
    }
    // Past the width at character i: back to the last opportunity, or cut a piece too long.
    std::size_t end = last_break > begin ? last_break : i;
    while (end < n && chars[end] == U' ') ++end;
    lines.emplace_back(begin, end);
    begin = end;
  }

  // A last line of one character takes more from the line above, at an earlier opportunity
  // of that line, where all of it still fits.
  if (lines.size() >= 2) {
    auto& [above_begin, above_next] = lines[lines.size() - 2];
    auto& [last_begin, last_next] = lines.back();
    bool single = trimmed_end(last_begin, last_next) == last_begin + 1 && above_next == last_begin &&
                  (above_next == 0 || chars[above_next - 1] != U'\n');
    if (single) {
      for (std::size_t b = above_next - 1; b > above_begin + 1; --b) {
        std::size_t cut = b - 1;  // a break after character cut
        if (breaks[cut] == os::LineBreak::None && chars[cut] != U' ') continue;
        std::size_t next = cut + 1;
        while (next < n && chars[next] == U' ') ++next;
        if (next >= last_begin || trimmed_end(above_begin, cut + 1) == above_begin) continue;
        if (measure(next, last_next) > width) break;
        above_next = next;
        last_begin = next;
        break;
      }
    }
  }

  std::vector<LineSpan> out;
  for (auto [from, to] : lines) {
    std::size_t end = to;
    if (end > from && end <= n && chars[end - 1] == U'\n') --end;
    end = trimmed_end(from, end);
    out.push_back({d.offsets[from], d.offsets[end]});
  }
  if (out.empty()) out.push_back({0, 0});
  return out;
}

}  // namespace orvelle::drawing
