/*
 * Maps a whole regular file read-only and returns the mapping as a string_view, and separately
 * tells whether a path itself is a regular file. The view stays usable after the descriptor is
 * closed, since a mapping does not depend on its descriptor; nothing here unmaps it.
 */
#include "orvelle/os/mapped_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace orvelle::os {

Result<std::string_view> map_file_for_process(const std::filesystem::path& path) {
  // Font paths come from a cache of the user's folders: a FIFO put there since must not hold
  // the start waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int code = errno;
    ::close(fd);
    return fail(fmt::format("stat {}: {}", path, std::strerror(code)));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(fmt::format("map {}: not a regular file", path));
  }
  // Empty files are refused, as mmap rejects a zero length, and so are sizes above PTRDIFF_MAX.
  if (info.st_size <= 0 || static_cast<unsigned long long>(info.st_size) >
                               static_cast<unsigned long long>(std::numeric_limits<std::ptrdiff_t>::max())) {
    ::close(fd);
    return fail(fmt::format("map {}: unusable length {}", path, static_cast<long long>(info.st_size)));
  }
  auto length = static_cast<std::size_t>(info.st_size);
  void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close, which may change it.
  int code = errno;
  ::close(fd);
  if (data == MAP_FAILED) return fail(fmt::format("map {}: {}", path, std::strerror(code)));
  return std::string_view(static_cast<const char*>(data), length);
}

bool is_plain_file(const std::filesystem::path& path) {
  struct stat info {};
  // lstat does not follow links, so a link to a regular file gives false.
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode);
}

}  // namespace orvelle::os
