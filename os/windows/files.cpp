/*
 * Reads and writes whole files on Windows. Reads open the path with full sharing and collect it in
 * 16 KiB chunks, and read_small_file refuses anything that is not a disk file or that grows past
 * its cap. write_file overwrites the target in place. replace_file writes a flushed temporary
 * beside the target under a random name, renames it over the target, falls back to a rename
 * through a handle when the plain rename is refused, and removes the temporary on any failure.
 * rename_new moves a file only where nothing exists yet.
 */
#include "orvelle/os/files.h"

#include <cstring>
#include <optional>
#include <vector>

#include "orvelle/os/random.h"
#include "sys_support.h"

namespace orvelle::os {

namespace {

// Names already taken by chance before a temporary file is given up on.
constexpr int TEMPORARY_NAME_TRIES = 16;

// Takes the handle by value, so the caller's handle is moved out, and the result of closing it
// counts as part of the write.
Result<> write_to(win::Handle file, const std::filesystem::path& path, std::string_view bytes, bool flush) {
  if (!win::write_all(file.get(), bytes.data(), bytes.size()))
    return std::unexpected(win::file_error("write", path, ::GetLastError()));
  if (flush && !::FlushFileBuffers(file.get())) return std::unexpected(win::file_error("flush", path, ::GetLastError()));
  if (!file.close()) return std::unexpected(win::file_error("close", path, ::GetLastError()));
  return {};
}

// No sharing while writing: no other open of the file succeeds until this handle is closed.
win::Handle create_for_writing(const std::filesystem::path& path, DWORD disposition) {
  return win::Handle(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// FILE_RENAME_INFO as Windows 10 lays it out, with Flags in place of ReplaceIfExists; the
// headers give that form only when built for Windows 10 and later.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;  // bytes
  // Declared with one element; the name runs on past the struct into the extra room the caller
  // allocates.
  WCHAR file_name[1];
};
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;
constexpr auto FILE_RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The rename through a handle: replaces a target that another process holds open for
// reading, where MoveFileExW is refused.
bool rename_by_handle(const std::filesystem::path& from, const std::filesystem::path& to) {
  win::Handle file(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::error_code ec;
  // Made absolute, since no root directory is given for the name to be relative to.
  std::wstring target = std::filesystem::absolute(to, ec).native();
  if (ec) return false;
  std::size_t name_bytes = target.size() * sizeof(WCHAR);
  // sizeof the struct already holds one WCHAR, and the vector is zero-filled, so a terminator
  // follows the name even though the length leaves it out.
  std::vector<std::byte> buffer(sizeof(RenameInfoEx) + name_bytes);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
  info->root_directory = nullptr;
  info->file_name_length = static_cast<DWORD>(name_bytes);
  std::memcpy(info->file_name, target.data(), name_bytes);
  return ::SetFileInformationByHandle(file.get(), FILE_RENAME_INFO_EX, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

namespace {

// Reads to the end; past `max_bytes` (when set) it stops and fails.
Result<std::string> read_to_end(HANDLE file, const std::filesystem::path& path, std::optional<std::size_t> max_bytes) {
  std::string out;
  char buffer[16384];
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr))
      return std::unexpected(win::file_error("read", path, ::GetLastError()));
    if (got == 0) break;
    out.append(buffer, got);
    // Checked after each chunk, so up to one chunk past the cap is read before the call fails,
    // while a file of exactly max_bytes passes.
    if (max_bytes && out.size() > *max_bytes)
      return fail("read " + win::path_text(path) + ": longer than " + std::to_string(*max_bytes) + " bytes");
  }
  return out;
}

win::Handle open_for_reading(const std::filesystem::path& path) {
  return win::Handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  win::Handle file = open_for_reading(path);
  if (!file.valid()) return std::unexpected(win::file_error("open", path, ::GetLastError()));
  return read_to_end(file.get(), path, std::nullopt);
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  win::Handle file = open_for_reading(path);
  if (!file.valid()) return std::unexpected(win::file_error("open", path, ::GetLastError()));
  // Pipes, consoles and devices are refused before any read.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return fail("read " + win::path_text(path) + ": not a regular file");
  return read_to_end(file.get(), path, max_bytes);
}

Result<> create_folders(const std::filesystem::path& path, FolderAccess) {
  std::error_code ec;
  // A folder that already exists is not an error; create_directories reports none for it.
  std::filesystem::create_directories(path, ec);
  if (ec) return fail("create folder " + win::path_text(path) + ": " + ec.message());
  return {};
}

Result<> write_file(const std::filesystem::path& path, std::string_view bytes) {
  win::Handle file = create_for_writing(path, CREATE_ALWAYS);
  if (!file.valid()) return std::unexpected(win::file_error("create", path, ::GetLastError()));
  return write_to(std::move(file), path, bytes, /*flush=*/false);
}

Result<> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temporary;
  win::Handle file;
  DWORD code = ERROR_FILE_EXISTS;
  // Retries only while the random name was already taken, up to 16 names; any other error ends the
  // loop at once.
  for (int attempt = 0; !file.valid() && code == ERROR_FILE_EXISTS && attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    temporary = target;
    // For example, target data.json becomes data.json.tmp-12345 in the same folder, so the rename
    // stays on one volume.
    temporary += L".tmp-" + std::to_wstring(random_u32());
    file = create_for_writing(temporary, CREATE_NEW);
    if (!file.valid()) code = ::GetLastError();
  }
  if (!file.valid()) return std::unexpected(win::file_error("create", temporary, code));
  // Flushed before the rename, so the target's name never points at data that is not yet on disk.
  Result<> replaced = write_to(std::move(file), temporary, bytes, /*flush=*/true);
  if (replaced && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    code = ::GetLastError();
    // Only "access denied" tries the rename through a handle; if that fails too, the MoveFileExW
    // code is the one reported.
    if (code != ERROR_ACCESS_DENIED || !rename_by_handle(temporary, target))
      replaced = std::unexpected(win::file_error("rename", temporary, code));
  }
  // Runs on a failed write as well, so no temporary is left beside the target.
  if (!replaced) ::DeleteFileW(temporary.c_str());
  return replaced;
}

Result<> rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  return std::unexpected(win::file_error("rename", from, ::GetLastError()));
}

}  // namespace orvelle::os
