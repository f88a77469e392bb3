#include "orvelle/os/known_folders.h"

#include "sys_support.h"
#include <objbase.h>
#include <shlobj.h>
#include <knownfolders.h>

namespace orvelle::os {

namespace {

// The returned text is the caller's to free, on failure too.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && text && *text) folder = std::filesystem::path(std::wstring(text));
  ::CoTaskMemFree(text);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> settings_folder() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<std::filesystem::path> pictures_folder() { return known_folder(FOLDERID_Pictures); }
std::optional<std::filesystem::path> videos_folder() { return known_folder(FOLDERID_Videos); }

// The temporary folder is the user's own on Windows (in the profile's local application data).
std::optional<std::filesystem::path> private_fallback_folder() { return temporary_folder(); }

std::filesystem::path temporary_folder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n > buffer.size()) {
    buffer.resize(n);
    n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (n == 0 || n > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
  buffer.resize(n);
  // GetTempPathW ends the folder with a separator; keep one only for a drive's root.
  while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return std::filesystem::path(buffer);
}

}  // namespace orvelle::os
