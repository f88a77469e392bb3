#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orvelle {

// One character at the front of `text`: its scalar value and its length in bytes. The length
// is 0 for empty text and for an ill-formed sequence (overlong, surrogate, past U+10FFFF, cut).
struct Utf8Char {
  char32_t value = 0;
  std::size_t length = 0;
};
Utf8Char next_utf8_char(std::string_view text);

// Appends the UTF-8 form of a scalar value; a surrogate or a value past U+10FFFF gives U+FFFD.
void append_utf8(std::string& out, char32_t c);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Copies valid UTF-8 and replaces each maximal ill-formed subpart by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space (White_Space property) from both ends of valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// Escapes control characters (and backslash) so that peer-supplied text cannot forge log lines.
std::string escape_control(std::string_view text);

// A path as UTF-8 text and back, alike on every system: path::string() is in the ANSI code
// page on Windows and throws for a name that it cannot hold.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace orvelle
