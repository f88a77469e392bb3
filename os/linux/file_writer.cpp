/*
 * Writes new files through one POSIX descriptor each. create_new_file opens a path that must not
 * exist yet and wraps the descriptor in LinuxFile, the FileSink whose methods write, seek,
 * reserve, truncate, sync and close it. Once close() or discard() has released the descriptor,
 * every method except discard fails with an EBADF error. Each errno failure passes through
 * os_error, which keeps its kind and names the operation and path.
 */
#include "orvelle/os/file_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelle::os {

namespace {

Error os_error(std::string_view what, const std::filesystem::path& path, int code) {
  // Example: ENOSPC or EDQUOT becomes StorageFull; codes not listed here become Other.
  ErrorKind kind = code == ENOENT                      ? ErrorKind::NotFound
                   : code == EEXIST                    ? ErrorKind::AlreadyExists
                   : code == ENOSPC || code == EDQUOT  ? ErrorKind::StorageFull
                   : code == EOPNOTSUPP || code == ENOSYS ? ErrorKind::Unsupported
                                                       : ErrorKind::Other;
  return Error(fmt::format("{} {}: {} (os error {})", what, path.string(), std::strerror(code), code), kind);
}

class LinuxFile final : public FileSink {
 public:
  LinuxFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~LinuxFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  LinuxFile(const LinuxFile&) = delete;
  LinuxFile& operator=(const LinuxFile&) = delete;

  Result<> write(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0) return std::unexpected(os_error("write", path_, EBADF));
    // A write may take fewer bytes than offered, so the loop continues from where it stopped. An
    // interrupted write is retried, and a write that takes 0 bytes fails rather than looping
    // forever.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error("write", path_, errno));
      }
      if (n == 0) return fail(fmt::format("write {}: failed to write whole buffer", path_.string()));
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  Result<> seek(std::uint64_t offset) override {
    if (fd_ < 0) return std::unexpected(os_error("seek", path_, EBADF));
    // Offsets above INT64_MAX cannot be held by the signed off_t, so they are refused as EINVAL
    // before the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(os_error("seek", path_, EINVAL));
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(os_error("seek", path_, errno));
    return {};
  }

  Result<> flush() override {
    if (fd_ < 0) return std::unexpected(os_error("flush", path_, EBADF));
    if (::fsync(fd_) != 0) return std::unexpected(os_error("flush", path_, errno));
    if (!name_synced_) {
      // A new file's name lives in its folder: sync that too, once, so a reported save
      // survives a power cut. Folders that refuse it keep the file's own sync.
      std::filesystem::path folder = path_.parent_path().empty() ? "." : path_.parent_path();
      // When this open fails, only the file's own sync stands, and the folder's fsync result is
      // ignored. name_synced_ is set either way, so later flushes sync only the file.
      int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      name_synced_ = true;
    }
    return {};
  }

  Result<> close() override {
    if (fd_ < 0) return std::unexpected(os_error("close", path_, EBADF));
    int fd = fd_;
    // fd_ is cleared before the close so that no later call touches the number, which the process
    // may have handed to another file by then.
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error; never retry it.
    if (::close(fd) != 0) return std::unexpected(os_error("close", path_, errno));
    return {};
  }

  Result<> discard() override {
    if (fd_ >= 0) (void)close();  // the file goes anyway; only its removal can fail the discard
    // The path is unlinked by name, and a file that is already gone counts as done.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error("remove", path_, errno));
    return {};
  }

  Result<> reserve(std::uint64_t offset, std::uint64_t length) override {
    if (fd_ < 0) return std::unexpected(os_error("reserve", path_, EBADF));
    // The sum is checked without being computed, so it cannot overflow. For example, offset
    // INT64_MAX - 10 with length 11 is refused.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || length > static_cast<std::uint64_t>(INT64_MAX) - offset)
      return std::unexpected(os_error("reserve", path_, EINVAL));
    int result;
    do {
      // FALLOC_FL_KEEP_SIZE allocates the blocks but leaves the file's size alone, so the size
      // still shows only what was written. A filesystem that lacks fallocate gives EOPNOTSUPP,
      // which maps to Unsupported.
      result = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::unexpected(os_error("reserve", path_, errno));
    return {};
  }

  Result<> check_present() override {
    if (fd_ < 0) return std::unexpected(os_error("check", path_, EBADF));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::unexpected(os_error("check", path_, errno));
    // A link count of 0 means the open file has no name left. The folder's existence then tells
    // whether the file itself or its whole folder was removed.
    if (info.st_nlink > 0) return {};
    std::filesystem::path folder = path_.parent_path().empty() ? "." : path_.parent_path();
    bool folder_gone = ::access(folder.c_str(), F_OK) != 0;
    return fail(fmt::format("write {}: {} was deleted", path_.string(), folder_gone ? "its folder" : "the file"),
                ErrorKind::NotFound);
  }

  Result<> truncate(std::uint64_t size) override {
    if (fd_ < 0) return std::unexpected(os_error("truncate", path_, EBADF));
    if (size > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(os_error("truncate", path_, EINVAL));
    // ftruncate shortens or lengthens the file but leaves the write offset where it is.
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return std::unexpected(os_error("truncate", path_, errno));
    return {};
  }

 private:
  int fd_;
  std::filesystem::path path_;
  bool name_synced_ = false;
};

}  // namespace

Result<std::unique_ptr<FileSink>> create_new_file(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL makes an existing path fail with AlreadyExists, even when the path is a symlink. The
    // mode 0644 is still narrowed by the umask, and an interrupted open is retried.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error("create", path, errno));
  return std::make_unique<LinuxFile>(fd, path);
}

}  // namespace orvelle::os
