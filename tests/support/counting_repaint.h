#pragma once
// A repaint handle that counts the frames and the raises asked for; safe from any thread.
#include <atomic>
#include <chrono>

#include "orvelle/repaint.h"

namespace orvelle::testing {

struct CountingRepaint final : Repaint {
  std::atomic<int> requests{0};
  std::atomic<int> raises{0};
  void request() override { ++requests; }
  void request_after(std::chrono::milliseconds) override {}
  void show_and_raise() override { ++raises; }
};

}  // namespace orvelle::testing
