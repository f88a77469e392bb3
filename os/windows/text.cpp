/*
 * Converts between the program's UTF-8 and the UTF-16 the Windows API takes, and turns system
 * error codes into trimmed UTF-8 text. Both directions size the output with a first call to the
 * converter and fill it with a second.
 */
#include "text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fmt/format.h>

namespace orvelle::os::win {

namespace {

// An empty result stands for both empty input and a failed conversion; widen_checked tells the two
// apart by looking at the input.
std::wstring to_utf16(std::string_view utf8, DWORD flags) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  int length = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring widen(std::string_view utf8) { return to_utf16(utf8, 0); }

Result<std::wstring> widen_checked(std::string_view utf8) {
  std::wstring wide = to_utf16(utf8, MB_ERR_INVALID_CHARS);
  // With MB_ERR_INVALID_CHARS a malformed byte makes the converter return 0, so empty output from
  // non-empty input means the text is not valid UTF-8.
  if (wide.empty() && !utf8.empty()) return fail("the text is not valid UTF-8");
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string path_text(const std::filesystem::path& path) { return narrow(path.native()); }

std::string system_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer, which is why it is
  // released with LocalFree below.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  // A text ending in a full stop, a carriage return and a line feed loses all three.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

std::string system_message(unsigned long code) {
  std::string text = system_text(code);
  // A code with no system text, such as 123456, gives "error 123456".
  return text.empty() ? fmt::format("error {}", code) : text;
}

}  // namespace orvelle::os::win
