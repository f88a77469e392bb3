#pragma once
// The one checked way to write a saved file: created exclusively (never replacing a file),
// every step's result returned. Writers take a FileOpener so that tests can inject a
// failure at any step.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "orvelle/error.h"

namespace orvelle::os {

class FileSink {
 public:
  virtual ~FileSink() = default;
  // Writes every byte (short writes and interruptions are retried).
  virtual Result<> write(std::span<const std::uint8_t> bytes) = 0;
  // Moves the write position to `offset` bytes from the start.
  virtual Result<> seek(std::uint64_t offset) = 0;
  // Returns once the written bytes are on disk.
  virtual Result<> flush() = 0;
  // Closes the file; later calls fail. A sink destroyed unclosed closes silently.
  virtual Result<> close() = 0;
  // Closes the file if it is open and removes it: for a save that failed halfway.
  virtual Result<> discard() { return close(); }
  // Sets aside room on the disk for the bytes [offset, offset + length) without changing the
  // file's size, so that later writes there cannot fail for want of space. ErrorKind::StorageFull
  // when the disk has no such room; ErrorKind::Unsupported where the file system cannot.
  virtual Result<> reserve(std::uint64_t offset, std::uint64_t length) {
    (void)offset;
    (void)length;
    return fail("reserving room is not supported", ErrorKind::Unsupported);
  }
  // Fails with ErrorKind::NotFound once the open file has no name left: it, or its folder, was
  // deleted while it was written, and whatever follows would go nowhere. Sinks that cannot
  // tell report success.
  virtual Result<> check_present() { return {}; }
  // Cuts the file to `size` bytes and releases the room reserved beyond it.
  virtual Result<> truncate(std::uint64_t size) {
    (void)size;
    return fail("truncating is not supported", ErrorKind::Unsupported);
  }
};

using FileOpener = std::function<Result<std::unique_ptr<FileSink>>(const std::filesystem::path&)>;

// Creates `path` for writing. An existing file (or anything else at that path) gives
// ErrorKind::AlreadyExists and is left untouched.
Result<std::unique_ptr<FileSink>> create_new_file(const std::filesystem::path& path);

}  // namespace orvelle::os
