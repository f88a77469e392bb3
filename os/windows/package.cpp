#include "orvelle/os/package.h"

#include <cstdint>

#include "sys_support.h"

namespace orvelle::os {

namespace {

// Windows 8 and later have it in kernel32; older systems and mingw's headers do not, so it
// is looked up at run time.
using GetCurrentPackageFullNameFn = LONG(WINAPI*)(std::uint32_t* length, wchar_t* name);
constexpr LONG NO_PACKAGE = 15700;  // APPMODEL_ERROR_NO_PACKAGE

}  // namespace

std::optional<std::string> package_store() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return std::nullopt;
  auto query = reinterpret_cast<GetCurrentPackageFullNameFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "GetCurrentPackageFullName")));
  if (!query) return std::nullopt;  // a system without packaged apps
  std::uint32_t length = 0;
  // A packaged process answers ERROR_INSUFFICIENT_BUFFER; only "no package" means not packaged.
  if (query(&length, nullptr) == NO_PACKAGE) return std::nullopt;
  return "Microsoft Store";
}

std::optional<std::string> sandbox_store(const std::filesystem::path&) { return std::nullopt; }

}  // namespace orvelle::os
