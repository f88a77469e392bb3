/*
 * Pulls the texts out of translate and translate_with calls in C++ source text, and lists the .cpp
 * and .h files under a folder, for the test that checks every translated text is a table key.
 * translated_literals finds each whole-word occurrence of either name followed by an opening
 * parenthesis, decodes the string literal that starts the argument with read_literal, and joins
 * any adjacent literals onto it. Calls whose argument does not start with a literal are skipped
 * without a report, and the results are sorted by line.
 */
#include "i18n_key_scan.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace orvelle::testing {

namespace {

// Used to reject matches inside longer identifiers such as my_translate or translated.
bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Only ASCII space, tab, newline and carriage return are skipped; a comment between the name and
// its parenthesis stops the match.
void skip_space(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
}

// Encodes a code point as one to four UTF-8 bytes; for example 0x2026 is below 0x10000, so it
// becomes E2 80 A6.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns -1 for a non-hex character, which ends the \x loop.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one ordinary or raw literal starting at its prefix or quote; false when there is none.
bool read_literal(std::string_view s, std::size_t& pos, std::string& out) {
  // A u8 prefix is stepped over; a literal with an L, u or U prefix is not read, because the quote
  // check below sees the letter.
  if (s.substr(pos, 2) == "u8") pos += 2;
  if (s.substr(pos, 2) == "R\"") {
    const std::size_t open = s.find('(', pos + 2);
    if (open == std::string_view::npos) return false;
    // The raw delimiter is the text between R" and the parenthesis; for R"x(a)x" the closing
    // sequence is )x" and the text is a.
    const std::string closing = ")" + std::string(s.substr(pos + 2, open - pos - 2)) + "\"";
    const std::size_t close = s.find(closing, open + 1);
    if (close == std::string_view::npos) return false;
    out.append(s.substr(open + 1, close - open - 1));
    pos = close + closing.size();
    return true;
  }
  // No quote here means the argument is not a literal, for example a variable name.
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  while (pos < s.size() && s[pos] != '"') {
    char c = s[pos++];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (pos >= s.size()) return false;
    c = s[pos++];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      // Reads every hex digit that follows and keeps only the low byte of the value.
      case 'x': {
        std::uint32_t value = 0;
        while (pos < s.size() && hex_value(s[pos]) >= 0) value = value * 16 + hex_value(s[pos++]);
        out.push_back(static_cast<char>(value));
        break;
      }
      case 'u':
      case 'U': {
        const std::size_t digits = c == 'u' ? 4 : 8;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < digits && pos < s.size(); ++i) value = value * 16 + hex_value(s[pos++]);
        append_utf8(out, value);
        break;
      }
      default:
        // An octal escape has at most three digits in all, so \101 gives A and a fourth digit
        // stays ordinary text.
        if (c >= '0' && c <= '7') {
          std::uint32_t value = c - '0';
          for (int i = 0; i < 2 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++i)
            value = value * 8 + (s[pos++] - '0');
          out.push_back(static_cast<char>(value));
        } else {
          out.push_back(c);  // \" \' \\ \?
        }
    }
  }
  // A literal with no closing quote fails, and nothing is reported for that call.
  if (pos >= s.size()) return false;
  ++pos;
  return true;
}

}  // namespace

std::vector<TranslatedLiteral> translated_literals(std::string_view s) {
  std::vector<TranslatedLiteral> found;
  for (std::string_view name : {"translate", "translate_with"}) {
    // The search restarts one character after each hit; a translate_with call is not also taken as
    // translate, because the character after translate is an identifier character.
    for (std::size_t at = s.find(name); at != std::string_view::npos; at = s.find(name, at + 1)) {
      if (at > 0 && is_identifier_char(s[at - 1])) continue;
      std::size_t pos = at + name.size();
      if (pos < s.size() && is_identifier_char(s[pos])) continue;
      skip_space(s, pos);
      // Only a call counts: the name alone, as in a comment, is passed over.
      if (pos >= s.size() || s[pos] != '(') continue;
      ++pos;
      skip_space(s, pos);
      TranslatedLiteral literal;
      if (!read_literal(s, pos, literal.text)) continue;
      // Joins literals the way the compiler joins "a" "b", stopping at the first thing that is not
      // a literal, such as the comma before a second argument.
      for (;;) {  // adjacent literals are one text
        std::size_t next = pos;
        skip_space(s, next);
        std::string more;
        if (!read_literal(s, next, more)) break;
        literal.text += more;
        pos = next;
      }
      // The reported line is that of the function name: the newlines before it plus one.
      literal.line = 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
      found.push_back(std::move(literal));
    }
  }
  // The two passes over the names are merged into file order here; ranges::sort is not stable, so
  // two calls on the same line may come out in either order.
  std::ranges::sort(found, {}, &TranslatedLiteral::line);
  return found;
}

std::vector<std::filesystem::path> source_files(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The error_code overload makes a missing root give an empty list instead of an exception.
  if (!std::filesystem::is_directory(root, error)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) files.push_back(entry.path());
  }
  // Sorted so that failures are reported in the same order on every run.
  std::ranges::sort(files);
  return files;
}

}  // namespace orvelle::testing
