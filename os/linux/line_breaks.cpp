/*
 * Marks, for each UTF-32 code point, whether the line may or must break after it. Flags from
 * linebreak.h's set_linebreaks_utf32 are mapped to LineBreak values after the library's one-time
 * init.
 */
#include "orvelle/os/line_breaks.h"

#include <mutex>

#include <linebreak.h>

namespace orvelle::os {

std::vector<LineBreak> line_breaks(std::u32string_view text) {
  static std::once_flag ready;
  std::call_once(ready, init_linebreak);
  std::vector<char> breaks(text.size());
  if (!text.empty())
    set_linebreaks_utf32(reinterpret_cast<const utf32_t*>(text.data()), text.size(), nullptr, breaks.data());
  std::vector<LineBreak> out(text.size(), LineBreak::None);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (breaks[i] == LINEBREAK_ALLOWBREAK) out[i] = LineBreak::Allowed;
    // The end of the text is no line feed.
    if (breaks[i] == LINEBREAK_MUSTBREAK && i + 1 < text.size()) out[i] = LineBreak::Must;
  }
  return out;
}

}  // namespace orvelle::os
