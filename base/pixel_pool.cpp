#include "orvelle/pixel_pool.h"

#include <vector>

namespace orvelle {

namespace {
// A buffer more than this many times the size needed is freed rather than reused.
constexpr std::size_t FAR_LARGER = 2;
}  // namespace

std::shared_ptr<PixelBuffer> PixelPool::take(std::size_t needed) {
  std::unique_ptr<PixelBuffer> buffer;
  std::vector<std::unique_ptr<PixelBuffer>> too_large;  // freed outside the lock
  {
    std::lock_guard lock(mutex_);
    if (needed > 0) {
      auto large = [needed](const std::unique_ptr<PixelBuffer>& b) { return b->capacity() > FAR_LARGER * needed; };
      for (auto& b : free_)
        if (large(b)) too_large.push_back(std::move(b));
      std::erase_if(free_, [](const std::unique_ptr<PixelBuffer>& b) { return !b; });
    }
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    } else {
      ++made_;
    }
  }
  if (!buffer) buffer = std::make_unique<PixelBuffer>();
  // The deleter holds the pool, so a buffer may outlive every other holder of it. The hand
  // back goes through the mutex, which orders the last reader's reads before the next write.
  return std::shared_ptr<PixelBuffer>(
      buffer.release(), [pool = shared_from_this()](PixelBuffer* returned) { pool->give_back(returned); });
}

std::size_t PixelPool::made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

void PixelPool::give_back(PixelBuffer* buffer) {
  std::unique_ptr<PixelBuffer> owned(buffer);
  std::lock_guard lock(mutex_);
  if (free_.size() < KEPT) free_.push_back(std::move(owned));
}

}  // namespace orvelle
