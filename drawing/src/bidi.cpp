/*
 * Reorders a UTF-8 line from logical order into display order when it holds right-to-left
 * characters. It decodes the line to code points and asks FriBidi for character and bracket types
 * and for embedding levels under a left-to-right paragraph. It then joins and shapes Arabic
 * letters, reorders the line and encodes the result back to UTF-8. A line with no right-to-left
 * character is returned as it is, without calling FriBidi.
 */
#include "orvelle/drawing/bidi.h"

#include <fribidi.h>

#include <vector>

#include "orvelle/utf8.h"

namespace orvelle::drawing {

namespace {

// A code point counts as right to left when it falls in one of these fixed inclusive ranges; any
// other value, including ASCII, does not.
bool right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

}  // namespace

bool has_right_to_left(std::string_view text) {
  while (!text.empty()) {
    Utf8Char c = next_utf8_char(text);
    // A byte that does not start a valid sequence decodes with length zero and is skipped alone,
    // so malformed input never stalls the scan.
    if (c.length == 0) {
      text.remove_prefix(1);
      continue;
    }
    if (right_to_left(c.value)) return true;
    text.remove_prefix(c.length);
  }
  return false;
}

std::string visual_order(std::string_view line) {
  if (!has_right_to_left(line)) return std::string(line);
  std::vector<FriBidiChar> logical;
  for (std::string_view rest = line; !rest.empty();) {
    Utf8Char c = next_utf8_char(rest);
    if (c.length == 0) {
      rest.remove_prefix(1);
      continue;
    }
    logical.push_back(c.value);
    rest.remove_prefix(c.length);
  }
  auto length = static_cast<FriBidiStrIndex>(logical.size());
  std::vector<FriBidiCharType> types(logical.size());
  std::vector<FriBidiBracketType> brackets(logical.size());
  std::vector<FriBidiLevel> levels(logical.size());
  std::vector<FriBidiArabicProp> joining(logical.size());
  fribidi_get_bidi_types(logical.data(), length, types.data());
  fribidi_get_bracket_types(logical.data(), length, types.data(), brackets.data());
  // The screens' texts are left to right in every language the program speaks.
  FriBidiParType direction = FRIBIDI_PAR_LTR;
  // A zero return means the levels could not be computed, and the line is then drawn in its
  // logical order.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0)
    return std::string(line);
  fribidi_get_joining_types(logical.data(), length, joining.data());
  fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
  // Shaping and reordering rewrite the array in place, so they work on a copy.
  std::vector<FriBidiChar> shown = logical;
  FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  fribidi_shape(flags, levels.data(), length, joining.data(), shown.data());
  // Offset zero and the full length treat the whole input as one line; no position map is
  // requested.
  fribidi_reorder_line(flags, types.data(), length, 0, direction, levels.data(), shown.data(), nullptr);
  std::string out;
  out.reserve(line.size());
  for (FriBidiChar c : shown)
    // A ligature leaves a filler where its second letter was.
    if (c != FRIBIDI_CHAR_FILL) append_utf8(out, c);
  return out;
}

}  // namespace orvelle::drawing
