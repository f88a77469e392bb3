#pragma once
// A repaint handle that counts the frames asked for; safe from any thread.
#include <atomic>
#include <chrono>

#include "orvelle/repaint.h"

namespace orvelle::testing {

struct CountingRepaint final : Repaint {
  std::atomic<int> requests{0};
  void request() override { ++requests; }
  void request_after(std::chrono::milliseconds) override {}
};

}  // namespace orvelle::testing
