#include "orvelle/pixel_pool.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvelle {
namespace {

TEST(PixelPool, ABufferComesBackOnlyWhenItsLastHolderLetsGo) {
  auto pool = PixelPool::create();
  auto first = pool->take();
  first->assign(16, 7);
  const PixelBuffer* memory = first.get();
  SharedPixels shown(first);  // the window's reference
  first.reset();
  auto second = pool->take();
  EXPECT_NE(second.get(), memory) << "handed out while the window still read it";
  EXPECT_EQ(shown[0], 7);
  second.reset();
  shown = SharedPixels();
  // Both came back; the next two takes reuse them with their bytes and size, and nothing new is made.
  auto a = pool->take(), b = pool->take();
  EXPECT_EQ(pool->made(), 2u);
  EXPECT_TRUE(a.get() == memory || b.get() == memory);
  EXPECT_EQ((a.get() == memory ? a : b)->size(), 16u);
}

TEST(PixelPool, BuffersFarLargerThanNeededAreFreedNotHandedOut) {
  auto pool = PixelPool::create();
  {
    auto full = pool->take(64 << 20);  // a 4096 x 4096 picture at full size
    full->resize(64 << 20);
    auto scaled = pool->take(4 << 20);
    scaled->resize(4 << 20);
  }
  // A quarter-size picture may take the buffer of its own size, never the full-size one.
  auto next = pool->take(4 << 20);
  EXPECT_EQ(next->capacity(), std::size_t{4} << 20);
  EXPECT_EQ(pool->made(), 2u);
  next.reset();
  // A little smaller still reuses it; no size given, as before, takes whatever is free.
  EXPECT_EQ(pool->take(3 << 20)->capacity(), std::size_t{4} << 20);
  EXPECT_EQ(pool->take()->capacity(), std::size_t{4} << 20);
  EXPECT_EQ(pool->made(), 2u);
}

TEST(PixelPool, BuffersOutliveThePoolAndASurplusIsFreed) {
  std::vector<std::shared_ptr<PixelBuffer>> taken;
  {
    auto pool = PixelPool::create();
    for (std::size_t i = 0; i < PixelPool::KEPT + 2; ++i) taken.push_back(pool->take());
  }
  taken.clear();  // returned to a pool that only they kept alive; the surplus is freed (ASan checks)
  SUCCEED();
}

TEST(PixelPool, HoldersOnOtherThreadsHandBuffersBack) {
  auto pool = PixelPool::create();
  for (int round = 0; round < 200; ++round) {
    auto buffer = pool->take();
    buffer->assign(64, static_cast<std::uint8_t>(round));
    SharedPixels pixels(std::move(buffer));
    std::thread reader([pixels] {
      for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], pixels[0]);
    });
    reader.join();
  }
  EXPECT_LE(pool->made(), 2u);
}

}  // namespace
}  // namespace orvelle
