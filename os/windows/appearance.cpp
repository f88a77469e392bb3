/*
 * Reports the user's Windows app theme by polling the registry on a background thread every two
 * seconds. The thread reads the value outside the lock, then calls the listener under it on every
 * read, changed or not, with nullopt when the value can't be read. Destruction sets the stop flag,
 * wakes the wait and joins the thread, so no listener call follows it.
 */
#include "orvelle/os/appearance.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sys_support.h"

namespace orvelle::os {

namespace {

constexpr std::chrono::seconds READ_INTERVAL{2};

std::optional<bool> read_prefers_light() {
  // The per-user app theme of the Personalization settings: 1 light, 0 dark; absent on
  // systems without a dark mode.
  DWORD value = 0;
  DWORD size = sizeof value;
  LONG status = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value != 0;
}

class RegistryAppearance final : public AppearanceWatch {
 public:
  explicit RegistryAppearance(Listener listener) : listener_(std::move(listener)) {
    thread_ = std::thread([this] { run(); });
  }
  ~RegistryAppearance() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      lock.unlock();
      std::optional<bool> light = read_prefers_light();
      lock.lock();
      // A stop asked for during the unlocked read skips the listener for that read.
      if (stop_) break;
      listener_(light);
      wake_.wait_for(lock, READ_INTERVAL, [this] { return stop_; });
    }
  }

  Listener listener_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AppearanceWatch> AppearanceWatch::start(Listener listener) {
  return std::make_unique<RegistryAppearance>(std::move(listener));
}

}  // namespace orvelle::os
