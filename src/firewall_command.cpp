/*
 * Builds the text of two Windows firewall commands for a program path and judges the query's
 * printed answer. The query script takes the path through utf8_lossy and doubles every
 * single-quote form, so the path stays one PowerShell single-quoted string;
 * block_count_says_blocked then reads the count the script prints. The repair text refuses any
 * path it cannot place inside cmd double quotes.
 */
#include <charconv>
#include <cstdint>
#include <fmt/format.h>

#include "orvelle/utf8.h"
#include "platform.h"

// The firewall's command texts and the reading of the query's answer: pure text, apart from
// the rest of the platform services, so that they can be checked on their own.
namespace orvelle {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The ASCII apostrophe and the typographic single quotes; PowerShell treats all of them as
// single-quote delimiters.
bool is_powershell_single_quote(char32_t c) {
  return c == U'\'' || c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u201B';
}

}  // namespace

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
    // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED,
    // and values past U+10FFFF after F4.
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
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
      out += REPLACEMENT;
      // An invalid lead byte (good 0) skips one byte; otherwise the checked prefix becomes one
      // replacement. A trailing E2 82 gives one U+FFFD, and E0 80 gives two, since 80 fails E0's
      // range and then stands alone.
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

std::string firewall_query_script(std::string_view program_path) {
  std::string quoted;
  std::string valid = utf8_lossy(program_path);
  std::string_view rest = valid;
  while (!rest.empty()) {
    // Walks code points; every quote character is written twice.
    auto b0 = static_cast<std::uint8_t>(rest[0]);
    // The text is valid UTF-8 here, so the lead byte gives the length. Only three-byte units are
    // decoded, because every quote form besides the ASCII one has three bytes.
    std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    std::string_view unit = rest.substr(0, length);
    char32_t c = b0;
    if (length == 3)
      c = ((b0 & 0x0F) << 12) | ((static_cast<std::uint8_t>(unit[1]) & 0x3F) << 6) |
          (static_cast<std::uint8_t>(unit[2]) & 0x3F);
    quoted.append(unit);
    if (is_powershell_single_quote(c)) quoted.append(unit);
    rest.remove_prefix(length);
  }
  return fmt::format(
      "(Get-NetFirewallApplicationFilter -Program '{}' -ErrorAction SilentlyContinue | Get-NetFirewallRule | "
      "Where-Object {{ $_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound' -and $_.Action -eq 'Block' }}).Count",
      quoted);
}

// True only for digits after trimming and one optional '+', with a value above zero. " 2\r\n"
// counts as blocked; "0", "-1", empty text and "4294967296" (too big for uint32) do not.
bool block_count_says_blocked(std::string_view output) {
  std::string text = utf8_lossy(output);
  std::string_view number = trim_unicode_space(text);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  std::uint32_t count = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
  return error == std::errc{} && end == number.data() + number.size() && count > 0;
}

os::Command firewall_query_command(std::string_view program_path) {
  return {"powershell", {"-NoProfile", "-NonInteractive", "-Command", firewall_query_script(program_path)}, {}};
}

// Refuses '"', which would end the quoted program value, '%', which cmd expands, and control
// bytes; bytes of 0x80 and up pass. The two netsh commands are joined by '&', so the add runs
// after the delete.
Result<std::string> firewall_repair_parameters(std::string_view program_path) {
  for (char c : program_path)
    if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20)
      return fail("the program's path cannot be quoted for the firewall command");
  return fmt::format(
      "/c netsh advfirewall firewall delete rule name=all dir=in program=\"{0}\" & netsh advfirewall firewall add "
      "rule name=\"Orvelle\" dir=in action=allow program=\"{0}\" enable=yes profile=private,public",
      program_path);
}

}  // namespace orvelle
