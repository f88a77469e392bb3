// The installed faces from the registry's font list, which Windows keeps for every font it
// installs (HKLM for everyone, HKCU for the fonts one user installed): a face name for each
// file, so that no font file is opened to list them. The list says nothing of the characters
// a face has: those are found by opening the files, which drawing/fonts does when one is needed.
#include "orvelle/os/font_catalog.h"

#include "sys_support.h"
#include <objbase.h>
#include <shlobj.h>
#include <knownfolders.h>

namespace orvelle::os {

namespace {

constexpr const wchar_t* FONTS_KEY = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

std::filesystem::path fonts_folder() {
  PWSTR text = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &text)) && text && *text) {
    folder = std::filesystem::path(std::wstring(text));
  }
  ::CoTaskMemFree(text);
  if (!folder.empty()) return folder;
  std::wstring windows(MAX_PATH + 1, L'\0');
  UINT n = ::GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  if (n == 0 || n >= windows.size()) return std::filesystem::path(L"C:\\Windows\\Fonts");
  windows.resize(n);
  return std::filesystem::path(windows) / L"Fonts";
}

// The entries of one root's list, in the registry's order. HKLM names its files relative to
// the Fonts folder, HKCU with their whole paths; either may hold either.
void read_font_list(HKEY root, const std::filesystem::path& folder, std::vector<CatalogFace>& faces) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, FONTS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD values = 0, longest_name = 0, longest_data = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longest_name,
                         &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
    ::RegCloseKey(key);
    return;
  }
  std::wstring name(longest_name + 1, L'\0');
  std::wstring data(longest_data / sizeof(wchar_t) + 2, L'\0');
  for (DWORD i = 0; i < values; ++i) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    LSTATUS status = ::RegEnumValueW(key, i, name.data(), &name_length, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &data_bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    std::wstring file(data.data(), data_bytes / sizeof(wchar_t));
    while (!file.empty() && file.back() == L'\0') file.pop_back();
    if (file.empty()) continue;
    if (type == REG_EXPAND_SZ) {
      DWORD needed = ::ExpandEnvironmentStringsW(file.c_str(), nullptr, 0);
      std::wstring expanded(needed, L'\0');
      if (needed > 0 && ::ExpandEnvironmentStringsW(file.c_str(), expanded.data(), needed) == needed) {
        expanded.resize(needed - 1);
        file = std::move(expanded);
      }
    }
    std::filesystem::path path(file);
    if (path.is_relative()) path = folder / path;
    for (CatalogFace& face : font_list_entry_faces(win::narrow(std::wstring_view(name.data(), name_length)), path))
      faces.push_back(std::move(face));
  }
  ::RegCloseKey(key);
}

}  // namespace

std::vector<CatalogFace> catalog_faces() {
  const std::filesystem::path folder = fonts_folder();
  std::vector<CatalogFace> faces;
  read_font_list(HKEY_LOCAL_MACHINE, folder, faces);
  read_font_list(HKEY_CURRENT_USER, folder, faces);
  return faces;
}

bool catalog_knows_characters() { return false; }
std::optional<CatalogFace> catalog_face_with_character(char32_t) { return std::nullopt; }

}  // namespace orvelle::os
