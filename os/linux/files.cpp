#include "orvelle/os/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <fmt/format.h>
#include <fmt/std.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelle::os {

namespace {

Error errno_error(std::string_view what, const std::filesystem::path& path, int code) {
  ErrorKind kind = code == ENOENT ? ErrorKind::NotFound : code == EEXIST ? ErrorKind::AlreadyExists : ErrorKind::Other;
  return Error(fmt::format("{} {}: {}", what, path, std::strerror(code)), kind);
}

// Retries short writes and EINTR until every byte is out.
Result<> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<> write_whole(const std::filesystem::path& path, std::string_view bytes, bool sync, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno_error("create", path, errno));
  Result<> written;
  // A temporary file left by an older run keeps its mode through O_CREAT; set it again.
  if (::fchmod(fd, mode) != 0) written = std::unexpected(errno_error("chmod", path, errno));
  if (written) written = write_all(fd, bytes, path);
  if (written && sync && ::fsync(fd) != 0) written = std::unexpected(errno_error("flush", path, errno));
  if (::close(fd) != 0 && written) written = std::unexpected(errno_error("close", path, errno));
  return written;
}

// Reads to the end; past `max_bytes` (when set) it stops and fails. Closes `fd`.
Result<std::string> read_to_end(int fd, const std::filesystem::path& path, std::optional<std::size_t> max_bytes) {
  std::string out;
  char buffer[16384];
  Result<std::string> result;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(errno_error("read", path, errno));
      break;
    }
    if (n == 0) {
      result = std::move(out);
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    if (max_bytes && out.size() > *max_bytes) {
      result = fail(fmt::format("read {}: longer than {} bytes", path, *max_bytes));
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_error("open", path, errno));
  return read_to_end(fd, path, std::nullopt);
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno_error("open", path, errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int code = errno;
    ::close(fd);
    return std::unexpected(errno_error("stat", path, code));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(fmt::format("read {}: not a regular file", path));
  }
  return read_to_end(fd, path, max_bytes);
}

Result<> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(fmt::format("create folder {}: {}", path, ec.message()));
  return {};
}

Result<> write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole(path, bytes, /*sync=*/false, 0644);
}

Result<> replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary,
                      std::string_view bytes) {
  if (auto written = write_whole(temporary, bytes, /*sync=*/true, 0600); !written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(errno_error("rename", temporary, errno));
  // Make the rename itself durable; a failure here still leaves a complete file in place.
  std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace orvelle::os
