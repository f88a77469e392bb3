#include "orvelle/os/appearance.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "bus.h"

namespace orvelle::os {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* NAMESPACE = "org.freedesktop.appearance";
constexpr const char* KEY = "color-scheme";
// color-scheme's values.
constexpr std::uint32_t PREFERS_DARK = 1;
constexpr std::uint32_t PREFERS_LIGHT = 2;

// The portal answers with the value in a variant, older ones in a variant in a variant.
std::optional<std::uint32_t> read_scheme(sd_bus_message* m) {
  for (int depth = 0; depth < 3; ++depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return std::nullopt;
    if (type == 'u') {
      std::uint32_t value = 0;
      if (sd_bus_message_read_basic(m, 'u', &value) < 0) return std::nullopt;
      return value;
    }
    if (type != 'v' || sd_bus_message_enter_container(m, 'v', contents) < 0) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<bool> prefers_light(std::optional<std::uint32_t> scheme) {
  if (scheme == PREFERS_DARK) return false;
  if (scheme == PREFERS_LIGHT) return true;
  return std::nullopt;
}

// What the watch's thread works with, shared with the watch since the thread is detached.
class Follower {
 public:
  explicit Follower(AppearanceWatch::Listener listener) : listener_(std::move(listener)) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) std::abort();
  }
  ~Follower() { ::close(wake_fd_); }

  // The thread's body.
  void run() {
    follow();
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended_changed_.notify_all();
  }

  // Returns once run() has returned.
  void stop() {
    stop_.store(true);
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    std::unique_lock lock(mutex_);
    ended_changed_.wait(lock, [this] { return ended_; });
  }

 private:
  void follow() {
    auto session = bus::open_session();
    if (!session) {
      report(std::nullopt);
      return;
    }
    bus_ = session->get();
    // Subscribed before the first read, so no change falls between the two.
    std::string changed_rule = fmt::format(
        "type='signal',path='{}',interface='{}',member='SettingChanged',arg0='{}',arg1='{}'", PORTAL_PATH,
        SETTINGS_INTERFACE, NAMESPACE, KEY);
    std::string owner_rule = fmt::format(
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='{}'",
        PORTAL_NAME);
    sd_bus_slot* raw = nullptr;
    int r = sd_bus_add_match(bus_, &raw, changed_rule.c_str(), on_changed, this);
    bus::Slot changed(raw);
    if (r >= 0) r = sd_bus_add_match(bus_, &raw, owner_rule.c_str(), on_portal_owner, this);
    bus::Slot owner(r >= 0 ? raw : nullptr);
    if (r < 0 || read() < 0) {
      report(std::nullopt);
      return;
    }
    while (!stop_.load() && bus::serve_and_wait(bus_, wake_fd_)) {
    }
    // A closed bus ends the session: the last answer stands.
    owner.reset();
    changed.reset();
    pending_read_.reset();
  }

  int read() {
    sd_bus_slot* raw = nullptr;
    int r = sd_bus_call_method_async(bus_, &raw, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read", on_read, this,
                                     "ss", NAMESPACE, KEY);
    if (r >= 0) pending_read_.reset(raw);
    return r;
  }

  void report(std::optional<bool> light) {
    if (!stop_.load()) listener_(light);
  }

  static int on_read(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Follower*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) {
      self->report(std::nullopt);
    } else {
      self->report(prefers_light(read_scheme(m)));
    }
    return 0;
  }

  static int on_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Follower*>(userdata);
    const char *name_space = nullptr, *key = nullptr;
    if (sd_bus_message_read(m, "ss", &name_space, &key) < 0) return 0;
    if (std::string_view(name_space) != NAMESPACE || std::string_view(key) != KEY) return 0;
    self->report(prefers_light(read_scheme(m)));
    return 0;
  }

  // A portal that starts after us, or again, is asked afresh.
  static int on_portal_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Follower*>(userdata);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (new_owner && *new_owner) (void)self->read();
    return 0;
  }

  AppearanceWatch::Listener listener_;
  sd_bus* bus_ = nullptr;  // owned by follow()'s session, touched only on the thread
  bus::Slot pending_read_;
  int wake_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards ended_
  std::condition_variable ended_changed_;
  bool ended_ = false;
};

class PortalAppearance final : public AppearanceWatch {
 public:
  explicit PortalAppearance(Listener listener) : follower_(std::make_shared<Follower>(std::move(listener))) {
    // Detached: the program keeps its watch to the end and never joins it, and a thread that
    // ended by itself (the bus closed) would be left unjoined.
    std::thread([follower = follower_] { follower->run(); }).detach();
  }
  ~PortalAppearance() override { follower_->stop(); }

 private:
  std::shared_ptr<Follower> follower_;
};

}  // namespace

std::unique_ptr<AppearanceWatch> AppearanceWatch::start(Listener listener) {
  return std::make_unique<PortalAppearance>(std::move(listener));
}

}  // namespace orvelle::os
