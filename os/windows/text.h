#pragma once
// Text at the Windows API boundary, shared by the files of this folder: the program holds
// UTF-8, the system wants UTF-16; and the system's own text for an error code. Free of
// <windows.h> so that tests can include it.
#include <filesystem>
#include <string>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os::win {

// UTF-8 to UTF-16; malformed bytes become U+FFFD (for text the program already checked).
std::wstring widen(std::string_view utf8);
// UTF-8 to UTF-16, failing for text that is not valid UTF-8 (for text from outside).
Result<std::wstring> widen_checked(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// The path as UTF-8, for messages and command lines; path::string() would use the ANSI code page.
std::string path_text(const std::filesystem::path& path);

// The system's text for an error code (a Win32, Winsock or HRESULT code), without its final
// full stop and line break; empty when the system has none.
std::string system_text(unsigned long code);
// The same, or "error <code>" when the system has no text.
std::string system_message(unsigned long code);

}  // namespace orvelle::os::win
