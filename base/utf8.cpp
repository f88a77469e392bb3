/*
 * Implements the UTF-8 helpers over one strict decoder that accepts only shortest-form scalar
 * values up to U+10FFFF and signals ill-formed input with length 0. Validation, trimming and
 * single-character decoding call the decoder directly; log_text and shown_name first repair a
 * bounded prefix with utf8_lossy, so their own decoding always succeeds, then escape or drop
 * unwanted characters and count characters, not bytes, against the limit.
 */
#include "orvelle/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fmt/format.h>

namespace orvelle {

namespace {

// Decodes one code point at text[i]; returns its length, or 0 when ill-formed.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  if (i >= text.size()) return 0;
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t b0 = byte(i);
  std::size_t length;
  char32_t value;
  // Lead bytes C0, C1 and F5 to FF are refused outright: C0 and C1 could only start overlong
  // two-byte forms, F5 and up values past U+10FFFF. Each mask keeps the payload bits of the lead
  // byte.
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut by the end of the text is ill-formed; nothing past the end is read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // smallest[length] is the least value that needs that many bytes; below it the form is overlong,
  // e.g. E0 80 80 decodes to 0 and is refused.
  static constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// The White_Space characters: tab through carriage return, space, NEL, no-break space and the
// higher separators, with 0x2000 to 0x200A covering the fixed-width spaces.
bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

Utf8Char next_utf8_char(std::string_view text) {
  Utf8Char c;
  c.length = decode(text, 0, c.value);
  if (c.length == 0) c.value = 0;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  // Example: 0xE9 takes the two-byte branch and becomes C3 A9; a replaced value is written as the
  // three bytes of U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  char32_t c;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = decode(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  char32_t c;
  while (begin < text.size()) {
    std::size_t n = decode(text, begin, c);
    if (n == 0 || !is_unicode_space(c)) break;
    begin += n;
  }
  // end marks the byte after the last non-space character; an ill-formed byte counts as non-space
  // and is stepped over one byte at a time, so it is kept. Text of nothing but space leaves end at
  // begin and gives an empty view.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    std::size_t n = decode(text, i, c);
    bool space = n != 0 && is_unicode_space(c);
    i += n == 0 ? 1 : n;
    if (!space) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte, so every byte of 0x80 and above, including both bytes of a C1 control in
  // UTF-8, passes unchanged.
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string log_text(std::string_view text, std::size_t limit) {
  // No character takes more than 4 bytes, so this prefix tells whether the text is longer.
  const std::size_t enough = limit * 4 + 4;
  // With the default limit at most 484 bytes are cleaned; a character cut there becomes U+FFFD,
  // but it lies beyond the limit, so only the "…" shows it.
  std::string clean = utf8_lossy(text.substr(0, std::min(text.size(), enough)));
  std::string out;
  out.reserve(std::min(clean.size(), limit * 4) + 8);
  std::size_t count = 0;
  char32_t c;
  for (std::size_t i = 0; i < clean.size();) {
    // Reached only with characters left over, so text of exactly limit characters gets no "…".
    if (count == limit) return out + "…";
    std::size_t n = decode(clean, i, c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c >= 0x80 && c <= 0x9F) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out.append(clean, i, n);
    }
    i += n;
    ++count;
  }
  return out;
}

std::string shown_name(std::string_view text, std::size_t limit) {
  // Enough for the limit even when every character before it is one that goes.
  const std::size_t enough = limit * 4 + 4;
  // Reads up to 16 x limit + 16 bytes (528 for the default 32), more than log_text, because
  // removed characters and trimmed space use up none of the limit.
  std::string clean = utf8_lossy(text.substr(0, std::min(text.size(), enough * 4)));
  std::string kept;
  char32_t c;
  for (std::size_t i = 0; i < clean.size();) {
    std::size_t n = decode(clean, i, c);
    // Removed: C0, DEL and C1 controls, the line and paragraph separators, the left-to-right and
    // right-to-left marks, the embeddings and overrides 202A to 202E and the isolates 2066 to
    // 2069.
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
                   c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (!control) kept.append(clean, i, n);
    i += n;
  }
  // Trimming comes after removal, so space that a removed control hid at either end goes too.
  std::string_view trimmed = trim_unicode_space(kept);
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++count) {
    // Space just before the cut is trimmed again so that "…" follows a visible character: limit 3
    // and "ab cd" give "ab…".
    if (count == limit) return std::string(trim_unicode_space(out)) + "…";
    std::size_t n = decode(trimmed, i, c);
    out.append(trimmed, i, n);
    i += n;
  }
  return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
  // u8string gives the path's text as UTF-8 on every system; its char8_t bytes are copied into a
  // plain string unchanged.
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Checks each sequence's second byte against the range its lead byte allows, so overlongs,
// surrogates and values past U+10FFFF are caught before any later byte is read.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t b0 = at(i);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      // E0 needs A0 or above (lower is overlong), ED at most 9F (higher is a surrogate); below, F0
      // needs 90 or above and F4 at most 8F (higher is past U+10FFFF).
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    // good counts the bytes of the sequence valid so far; an invalid lead byte leaves it 0.
    std::size_t good = length == 0 ? 0 : 1;
    while (good != 0 && good < length && i + good < bytes.size()) {
      std::uint8_t b = at(i + good);
      bool fits = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (good == length && length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // The valid prefix becomes one U+FFFD and scanning resumes at the byte that broke it: E2 82
      // 41 gives U+FFFD then "A", and a lone 80 gives one U+FFFD.
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

}  // namespace orvelle
