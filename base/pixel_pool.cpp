#include "orvelle/pixel_pool.h"

namespace orvelle {

std::shared_ptr<PixelBuffer> PixelPool::take() {
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(mutex_);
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
