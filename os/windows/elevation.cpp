#include "orvelle/os/elevation.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <fmt/format.h>

#include "com.h"
#include "programs_internal.h"

namespace orvelle::os {

namespace {

// ShellExecuteW's results up to 32 are errors; these are its own codes, not system ones.
std::string shell_error(std::intptr_t code) {
  switch (code) {
    case 0: return "out of memory";
    case SE_ERR_ACCESSDENIED: return "access denied or the consent prompt was declined";
    case SE_ERR_FNF: return "the program was not found";
    case SE_ERR_PNF: return "the path was not found";
    case SE_ERR_NOASSOC: return "no program is associated";
    default: return fmt::format("shell error {}", code);
  }
}

// The shell would look for a bare name in the working folder first, where anyone who can put a
// file into it (a downloads folder) would have it run with administrator rights. A bare name
// is therefore taken from the system folder only.
std::wstring system_program(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length) + L"\\" + name;
}

}  // namespace

Result<> start_elevated(const std::string& program, const std::string& parameters) {
  auto wide_program = win::widen_checked(program);
  auto wide_parameters = win::widen_checked(parameters);
  if (!wide_program || !wide_parameters) return fail(fmt::format("elevated start of {}: the text is not UTF-8", program));
  std::wstring file = system_program(*wide_program);
  if (file.empty()) return fail(fmt::format("elevated start of {}: no system folder", program));
  // The shell may hand the verb to a COM extension; it asks for an apartment on this thread.
  win::ComApartment apartment;
  HINSTANCE result = ::ShellExecuteW(nullptr, L"runas", file.c_str(), wide_parameters->c_str(), nullptr, SW_HIDE);
  auto code = reinterpret_cast<std::intptr_t>(result);
  if (code <= 32) return fail(fmt::format("elevated start of {}: {}", program, shell_error(code)));
  return {};
}

}  // namespace orvelle::os
