/*
 * Writes a new file on Windows through a FileSink that owns its handle. create_new_file opens the
 * path only if nothing is there and hands the handle to WindowsFile. The caller then writes,
 * seeks, reserves or truncates, and ends with close or discard. Every method first checks the
 * handle and reports failures with the path and a Win32 error code, so after close each of them
 * except discard fails with an invalid-handle error. discard closes the file if it is still open
 * and then deletes it, so a half-written file can be removed.
 */
#include "orvelle/os/file_writer.h"

#include "sys_support.h"

namespace orvelle::os {

namespace {

class WindowsFile final : public FileSink {
 public:
  WindowsFile(win::Handle file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}

  Result<> write(std::span<const std::uint8_t> bytes) override {
    if (!file_.valid()) return std::unexpected(win::file_error("write", path_, ERROR_INVALID_HANDLE));
    if (!win::write_all(file_.get(), bytes.data(), bytes.size()))
      return std::unexpected(win::file_error("write", path_, ::GetLastError()));
    return {};
  }

  Result<> seek(std::uint64_t offset) override {
    if (!file_.valid()) return std::unexpected(win::file_error("seek", path_, ERROR_INVALID_HANDLE));
    // SetFilePointerEx takes a signed offset, and anything above INT64_MAX would turn negative, so
    // it is refused as a negative seek.
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
      return std::unexpected(win::file_error("seek", path_, ERROR_NEGATIVE_SEEK));
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN))
      return std::unexpected(win::file_error("seek", path_, ::GetLastError()));
    return {};
  }

  Result<> flush() override {
    if (!file_.valid()) return std::unexpected(win::file_error("flush", path_, ERROR_INVALID_HANDLE));
    // FlushFileBuffers pushes the data to the disk, not only into the system cache.
    if (!::FlushFileBuffers(file_.get())) return std::unexpected(win::file_error("flush", path_, ::GetLastError()));
    return {};
  }

  Result<> close() override {
    if (!file_.valid()) return std::unexpected(win::file_error("close", path_, ERROR_INVALID_HANDLE));
    // The handle is gone whatever CloseHandle reports; never close it twice.
    if (!file_.close()) return std::unexpected(win::file_error("close", path_, ::GetLastError()));
    return {};
  }

  Result<> discard() override {
    // Any close error is ignored here: the file is deleted either way.
    if (file_.valid()) (void)close();
    // A file that is already gone counts as success, so discarding twice is harmless.
    if (!::DeleteFileW(path_.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
      return std::unexpected(win::file_error("remove", path_, ::GetLastError()));
    return {};
  }

  // The allocation size reaches past the end of the file; NTFS keeps that room for the
  // handle until the size is set again or the file is closed.
  Result<> reserve(std::uint64_t offset, std::uint64_t length) override {
    if (!file_.valid()) return std::unexpected(win::file_error("reserve", path_, ERROR_INVALID_HANDLE));
    // The second test is written as length > INT64_MAX - offset so that the sum cannot overflow;
    // for example, offset INT64_MAX with length 1 is refused.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || length > static_cast<std::uint64_t>(INT64_MAX) - offset)
      return std::unexpected(win::file_error("reserve", path_, ERROR_INVALID_PARAMETER));
    FILE_ALLOCATION_INFO info{};
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(offset + length);
    if (!::SetFileInformationByHandle(file_.get(), FileAllocationInfo, &info, sizeof info))
      return std::unexpected(win::file_error("reserve", path_, ::GetLastError()));
    return {};
  }

  Result<> truncate(std::uint64_t size) override {
    if (!file_.valid()) return std::unexpected(win::file_error("truncate", path_, ERROR_INVALID_HANDLE));
    if (size > static_cast<std::uint64_t>(INT64_MAX))
      return std::unexpected(win::file_error("truncate", path_, ERROR_INVALID_PARAMETER));
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(file_.get(), FileEndOfFileInfo, &end, sizeof end))
      return std::unexpected(win::file_error("truncate", path_, ::GetLastError()));
    // Shrinking the allocation as well drops room kept by an earlier reserve; if this fails, the
    // file size is still right, so the failure is ignored.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    (void)::SetFileInformationByHandle(file_.get(), FileAllocationInfo, &allocation, sizeof allocation);
    return {};
  }

 private:
  win::Handle file_;
  std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<FileSink>> create_new_file(const std::filesystem::path& path) {
  // CREATE_NEW never opens what is already there, so no saved file is ever replaced.
  win::Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    // Read at once, so that the GetFileAttributesW call below cannot overwrite the error code.
    DWORD code = ::GetLastError();
    // A folder (or another file one may not open) at the path refuses with "access denied";
    // it is still something already there.
    if (code == ERROR_ACCESS_DENIED && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
      code = ERROR_ALREADY_EXISTS;
    return std::unexpected(win::file_error("create", path, code));
  }
  return std::make_unique<WindowsFile>(std::move(file), path);
}

}  // namespace orvelle::os
