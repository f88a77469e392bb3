#include "orvelle/os/autostart.h"

#include <windows.h>

#include <fmt/format.h>

#include "orvelle/utf8.h"
#include "programs_internal.h"

namespace orvelle::os {

namespace {

constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

Result<std::string> autostart_exec_value(const std::filesystem::path& program, std::string_view argument) {
  std::string path = win::path_text(program);
  if (path.empty()) return fail("the program path is empty");
  if (!is_valid_utf8(path)) return fail("the program path is not valid UTF-8");
  // The value is read back as a command line: a quote in the path would end it early.
  for (unsigned char c : path)
    if (c == '"' || c < 0x20 || c == 0x7f) return fail("the program path cannot be quoted for the Run value");
  std::string line = fmt::format("\"{}\"", path);
  if (!argument.empty()) line += fmt::format(" {}", argument);
  return line;
}

Result<std::filesystem::path> autostart_entry_path(std::string_view) {
  return fail("the autostart entry is a registry value, not a file", ErrorKind::Unsupported);
}

Result<> set_autostart(std::string_view name, const std::filesystem::path& program, std::string_view argument) {
  auto data = autostart_exec_value(program, argument);
  if (!data) return std::unexpected(data.error());
  auto wide_name = win::widen_checked(name);
  auto wide_data = win::widen_checked(*data);
  if (!wide_name || !wide_data) return fail("the autostart entry is not valid UTF-8");
  // REG_SZ data is counted in bytes, the terminating NUL included.
  auto bytes = static_cast<DWORD>((wide_data->size() + 1) * sizeof(wchar_t));
  LSTATUS status = ::RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, wide_name->c_str(), REG_SZ, wide_data->c_str(), bytes);
  if (status != ERROR_SUCCESS) return fail(fmt::format("registry error {}", status));
  return {};
}

void remove_autostart(std::string_view name) {
  auto wide_name = win::widen_checked(name);
  if (!wide_name) return;
  // A value that is not there is fine.
  (void)::RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, wide_name->c_str());
}

}  // namespace orvelle::os
