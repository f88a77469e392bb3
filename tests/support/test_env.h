#pragma once
// The environment and temporary folders for tests, alike on both systems. Windows keeps the
// environment as UTF-16, and the program reads it there (os/env.h): a variable is set through
// that API, from UTF-8, so that the program sees exactly what a test set; the C runtime's
// narrow functions would read it in the ANSI code page, and would not keep an empty value.
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#ifdef _WIN32
// Declared here rather than through <windows.h>, whose macros (TRANSPARENT, ...) would clash
// with the headers under test; the same declaration as the system's.
extern "C" __declspec(dllimport) int __stdcall SetEnvironmentVariableW(const wchar_t* name, const wchar_t* value);
#else
#include <cstdlib>
#endif

namespace orvelle::testing {

#ifdef _WIN32
inline std::wstring test_wide(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}
#endif

// Sets an environment variable (an empty value stays set and empty).
inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(test_wide(name).c_str(), test_wide(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(test_wide(name).c_str(), nullptr);
#else
  ::unsetenv(name.c_str());
#endif
}

// A path as the system's text, for a variable that names it.
inline std::string env_text(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A file name that is not Unicode, which settings.json cannot hold: bytes that are no UTF-8 on
// Linux, an unpaired surrogate in Windows' UTF-16.
inline std::filesystem::path not_unicode_name() {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x");
#else
  return std::filesystem::path("\xff\xfe");
#endif
}

// A fresh folder of its own under the system's temporary folder; `stem` begins its name.
inline std::filesystem::path make_temp_folder(std::string_view stem) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto folder = std::filesystem::temp_directory_path() /
                  (std::string(stem) + "-" + std::to_string(random()) + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) return folder;
  }
  return {};
}

}  // namespace orvelle::testing
