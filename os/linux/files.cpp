#include "orvelle/os/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <fmt/format.h>
#include <fmt/std.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvelle/os/random.h"

namespace orvelle::os {

namespace {

// Names already taken by chance before a temporary file is given up on.
constexpr int TEMPORARY_NAME_TRIES = 16;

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

// Writes the bytes to the descriptor and closes it.
Result<> write_and_close(int fd, const std::filesystem::path& path, std::string_view bytes, bool sync, mode_t mode) {
  Result<> written;
  // The umask may have taken bits away; the mode is meant exactly.
  if (::fchmod(fd, mode) != 0) written = std::unexpected(errno_error("chmod", path, errno));
  if (written) written = write_all(fd, bytes, path);
  if (written && sync && ::fsync(fd) != 0) written = std::unexpected(errno_error("flush", path, errno));
  if (::close(fd) != 0 && written) written = std::unexpected(errno_error("close", path, errno));
  return written;
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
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

void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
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
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    ::close(fd);
    return fail(fmt::format("read {}: longer than {} bytes", path, max_bytes));
  }
  return read_to_end(fd, path, max_bytes);
}

Result<> create_folders(const std::filesystem::path& path, FolderAccess access) {
  mode_t mode = access == FolderAccess::Private ? 0700 : 0777;
  std::filesystem::path made;
  for (const auto& part : path) {
    made /= part;
    if (::mkdir(made.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return std::unexpected(errno_error("create folder", made, errno));
    struct stat info {};
    // An existing link to a folder is a folder too.
    if (::stat(made.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return std::unexpected(errno_error("create folder", made, ENOTDIR));
  }
  return {};
}

Result<> write_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return std::unexpected(errno_error("create", path, errno));
  return write_and_close(fd, path, bytes, /*sync=*/false, 0644);
}

Result<> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    temporary = target;
    temporary += fmt::format(".tmp-{:08x}", random_u32());
    fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(errno_error("create", temporary, errno));
  auto written = write_and_close(fd, temporary, bytes, /*sync=*/true, 0600);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0)
    written = std::unexpected(errno_error("rename", temporary, errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // Make the rename itself durable; a failure here still leaves a complete file in place.
  sync_folder(target);
  return {};
}

Result<> rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno_error("rename", from, errno));
  // A file system that does not know the flag: look first, then rename.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return std::unexpected(errno_error("rename", to, EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_error("rename", from, errno));
  return {};
}

}  // namespace orvelle::os
