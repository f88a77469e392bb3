#pragma once
// Files kept in memory behind os::FileOpener, for the saving tests and the recording fuzzer.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "orvelle/os/file_writer.h"

namespace orvelle::testing {

// path -> bytes, shared with the opener's sinks; counts the flushes and closes.
struct MemoryFiles {
  std::map<std::filesystem::path, std::vector<std::uint8_t>> files;
  int closed = 0;
  int flushed = 0;
};

// Creates each path once (a second create fails as AlreadyExists); writes and seeks land in
// `files`, so a writer can be checked byte by byte without a disk.
os::FileOpener memory_opener(std::shared_ptr<MemoryFiles> files);

}  // namespace orvelle::testing
