#pragma once
// Small helpers shared by the Windows files of the system facilities: owned handles and
// errors that carry the system's code (the text conversions are in text.h).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "orvelle/error.h"
#include "text.h"

namespace orvelle::os::win {

inline ErrorKind error_kind(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrorKind::AlreadyExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ErrorKind::Unsupported;
    default: return ErrorKind::Other;
  }
}

// "<what> <path>: <system text> (os error <code>)", the kind taken from the code.
inline Error file_error(std::string_view what, const std::filesystem::path& path, DWORD code) {
  std::string message(what);
  message += ' ';
  message += path_text(path);
  message += ": ";
  message += system_message(code);
  message += " (os error " + std::to_string(code) + ")";
  return Error(std::move(message), error_kind(code));
}

// Closes the handle it owns; INVALID_HANDLE_VALUE and null own nothing.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes now; false when the system reported a failure.
  bool close() {
    if (!valid()) return true;
    HANDLE h = release();
    return ::CloseHandle(h) != 0;
  }
  void reset() { (void)close(); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Writes every byte; WriteFile takes at most a DWORD at a time.
inline bool write_all(HANDLE file, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    size -= written;
  }
  return true;
}

}  // namespace orvelle::os::win
