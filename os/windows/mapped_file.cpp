/*
 * Gives read-only access to a whole file as one mapped view, and tells plain files apart from
 * folders, links and devices; both work straight on the path with Win32 calls.
 */
#include "orvelle/os/mapped_file.h"

#include <cstddef>
#include <limits>

#include "sys_support.h"

namespace orvelle::os {

Result<std::string_view> map_file_for_process(const std::filesystem::path& path) {
  win::Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(win::file_error("open", path, ::GetLastError()));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return std::unexpected(win::file_error("size", path, ::GetLastError()));
  // Empty files are refused, since a zero-length file cannot be mapped, and so is any length that
  // a string_view of the file could not hold.
  if (size.QuadPart <= 0 || static_cast<unsigned long long>(size.QuadPart) >
                                static_cast<unsigned long long>(std::numeric_limits<std::ptrdiff_t>::max()))
    return fail("map " + win::path_text(path) + ": unusable length " + std::to_string(size.QuadPart));
  win::Handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return std::unexpected(win::file_error("map", path, ::GetLastError()));
  // The view keeps the mapping and the file alive after both handles are closed.
  void* data = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (!data) return std::unexpected(win::file_error("map", path, ::GetLastError()));
  // Nothing here unmaps the view, so the returned text stays readable for the rest of the process.
  return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size.QuadPart));
}

// False for a missing path or one whose attributes cannot be read, and for folders, links,
// junctions and devices.
bool is_plain_file(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Symbolic links and junctions are reparse points.
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace orvelle::os
