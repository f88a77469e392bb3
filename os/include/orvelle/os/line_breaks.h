#pragma once
// Where a text may break into lines by the Unicode line breaking rules (UAX #14), as the
// system's text library finds them: libunibreak on Linux, Uniscribe on Windows. The rules of
// a script beyond those (how CJK words hold together) are drawing/line_break.h's.
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvelle::os {

enum class LineBreak : std::uint8_t {
  None,     // no break after this character
  Allowed,  // a line may end after this character
  Must,     // a line ends after this character (a line feed)
};

// One value per character of `text` (code points), for the place after that character.
std::vector<LineBreak> line_breaks(std::u32string_view text);

}  // namespace orvelle::os
