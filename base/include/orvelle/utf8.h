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

inline constexpr std::size_t LOG_TEXT_LIMIT = 120;  // characters

// Peer-supplied text for a log line: ill-formed UTF-8 replaced by U+FFFD, control characters
// (C0, DEL, C1) and backslash escaped, and cut after `limit` characters with "…". Reads at
// most 4 x limit + 4 bytes of `text`, however long it is.
std::string log_text(std::string_view text, std::size_t limit = LOG_TEXT_LIMIT);

inline constexpr std::size_t SHOWN_NAME_LIMIT = 32;  // characters

// A peer-supplied name for the screen (a notice): ill-formed UTF-8 replaced by U+FFFD, control
// characters (C0, DEL, C1), line and paragraph separators and the bidirectional controls
// removed, white space trimmed, and cut after `limit` characters with "…", so that a name
// cannot carry a message of its own onto the screen.
std::string shown_name(std::string_view text, std::size_t limit = SHOWN_NAME_LIMIT);

// A path as UTF-8 text and back, alike on every system: path::string() is in the ANSI code
// page on Windows and throws for a name that it cannot hold.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace orvelle
