#pragma once
#include <string>
#include <string_view>

namespace orvelle {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes Unicode white space (White_Space property) from both ends of valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// Escapes control characters (and backslash) so that peer-supplied text cannot forge log lines.
std::string escape_control(std::string_view text);

}  // namespace orvelle
