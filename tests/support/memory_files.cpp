/*
 * Implements memory_opener. The opener refuses a path already in the shared MemoryFiles map;
 * otherwise it adds an empty entry and returns a MemorySink. The sink writes at its own position
 * into that entry and grows it as needed; flush and close only count up the shared counters.
 */
#include "memory_files.h"

#include <algorithm>
#include <utility>

namespace orvelle::testing {

namespace {

class MemorySink final : public os::FileSink {
 public:
  MemorySink(std::shared_ptr<MemoryFiles> files, std::filesystem::path path)
      : files_(std::move(files)), path_(std::move(path)) {}
  Result<> write(std::span<const std::uint8_t> bytes) override {
    auto& data = files_->files[path_];
    // Writing past the end grows the file and zero-fills any gap: seek(10) on an empty file, then
    // 2 bytes, gives a 12-byte file.
    if (data.size() < position_ + bytes.size()) data.resize(position_ + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += bytes.size();
    return {};
  }
  Result<> seek(std::uint64_t offset) override {
    position_ = offset;
    return {};
  }
  Result<> flush() override {
    ++files_->flushed;
    return {};
  }
  Result<> close() override {
    ++files_->closed;
    return {};
  }

 private:
  std::shared_ptr<MemoryFiles> files_;
  std::filesystem::path path_;
  std::uint64_t position_ = 0;
};

}  // namespace

os::FileOpener memory_opener(std::shared_ptr<MemoryFiles> files) {
  return [files](const std::filesystem::path& path) -> Result<std::unique_ptr<os::FileSink>> {
    if (files->files.contains(path)) return fail("exists", ErrorKind::AlreadyExists);
    // The entry exists from opening on, so a second open of the path fails even if nothing was
    // written.
    files->files[path];
    return std::make_unique<MemorySink>(files, path);
  };
}

}  // namespace orvelle::testing
