#pragma once
// Pixel buffers handed from a producer (the connection thread) to readers (the window, a
// screenshot) without copies. A buffer goes back to its pool when its last holder lets go,
// and only then can the producer take it again: a picture is never rewritten while anyone
// still reads it, and a stream of pictures lives in a few allocations.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace orvelle {

using PixelBuffer = std::vector<std::uint8_t>;

class PixelPool : public std::enable_shared_from_this<PixelPool> {
 public:
  static constexpr std::size_t KEPT = 3;  // free buffers kept; more are freed

  static std::shared_ptr<PixelPool> create() { return std::shared_ptr<PixelPool>(new PixelPool()); }

  // A buffer held by no one else, with the size and bytes its last use left: the caller
  // resizes it (a resize to the same size costs nothing) and overwrites every byte. Thread-safe.
  // Given the size the caller needs, free buffers far larger than that are freed, not handed
  // out: after a stream's first full-size pictures their memory would otherwise stay for good.
  std::shared_ptr<PixelBuffer> take(std::size_t needed = 0);

  // Buffers made since the pool was created (for tests and benchmarks).
  std::size_t made() const;

 private:
  PixelPool() = default;
  void give_back(PixelBuffer* buffer);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<PixelBuffer>> free_;
  std::size_t made_ = 0;
};

// Read-only pixels held by reference count: copying one copies no pixels. Made from a pool's
// buffer, or from bytes of its own (tests, fixtures).
class SharedPixels {
 public:
  SharedPixels() = default;
  SharedPixels(std::vector<std::uint8_t> bytes)  // NOLINT: a picture's bytes stand for it
      : buffer_(std::make_shared<const PixelBuffer>(std::move(bytes))) {}
  SharedPixels(std::initializer_list<std::uint8_t> bytes) : SharedPixels(std::vector<std::uint8_t>(bytes)) {}
  explicit SharedPixels(std::shared_ptr<const PixelBuffer> buffer) : buffer_(std::move(buffer)) {}

  std::span<const std::uint8_t> bytes() const {
    return buffer_ ? std::span(*buffer_) : std::span<const std::uint8_t>();
  }
  const std::uint8_t* data() const { return bytes().data(); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return size() == 0; }
  std::uint8_t operator[](std::size_t i) const { return bytes()[i]; }
  // The same memory, not merely equal bytes.
  bool shares_memory_with(const SharedPixels& other) const { return buffer_ && buffer_ == other.buffer_; }

 private:
  std::shared_ptr<const PixelBuffer> buffer_;
};

}  // namespace orvelle
