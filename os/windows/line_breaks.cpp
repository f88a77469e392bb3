#include "orvelle/os/line_breaks.h"

#include <string>

#include <windows.h>
#include <usp10.h>

namespace orvelle::os {

std::vector<LineBreak> line_breaks(std::u32string_view text) {
  std::vector<LineBreak> out(text.size(), LineBreak::None);
  if (text.empty()) return out;
  // UTF-16 for the system, with the code point each unit belongs to.
  std::wstring wide;
  std::vector<std::size_t> owner;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      owner.insert(owner.end(), 2, i);
    } else {
      wide.push_back(static_cast<wchar_t>(c));
      owner.push_back(i);
    }
    if (c == U'\n' && i + 1 < text.size()) out[i] = LineBreak::Must;
  }
  // The whole text as one run of no particular script, as the system's edit control asks:
  // breaks between runs of two scripts (Latin and kana, say) are found too.
  SCRIPT_ANALYSIS analysis{};
  analysis.eScript = SCRIPT_UNDEFINED;
  std::vector<SCRIPT_LOGATTR> attributes(wide.size());
  if (ScriptBreak(wide.c_str(), static_cast<int>(wide.size()), &analysis, attributes.data()) != S_OK) return out;
  // The system marks a break before a unit; ours is after the character before it.
  for (std::size_t j = 1; j < wide.size(); ++j) {
    std::size_t before = owner[j - 1];
    if (attributes[j].fSoftBreak && owner[j] != before && out[before] == LineBreak::None)
      out[before] = LineBreak::Allowed;
  }
  return out;
}

}  // namespace orvelle::os
