#include "orvelle/link/server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "orvelle/log.h"
#include "orvelle/os/descriptor_limit.h"
#include "orvelle/utf8.h"

namespace orvelle::link {

using program::SharedState;
using program::SharedStateHandle;
using program::Notice;
using program::set_notice;
using program::request_repaint;

namespace {

// A persistent accept failure (such as running out of descriptors) would otherwise spin.
constexpr std::chrono::milliseconds ACCEPT_FAILURE_PAUSE{100};
// Dropped connections end within moments; a longer wait for them must not stop the accepts.
constexpr std::chrono::milliseconds ROOM_WAIT_LIMIT{100};
constexpr std::size_t ERROR_TEXT_LIMIT = 300;  // characters of an error's message in the log
constexpr std::size_t IDLE_WORKERS_KEPT = 8;
// Connections served at once past those without the code: the phone's session, and dropped
// ones still ending.
constexpr std::size_t BUSY_ROOM = 8;

// Runs each connection on a thread of its own, reusing the threads of connections that ended.
// A thread per connection, started and ended each time, let a flood of peers that reconnect at
// once keep some seventy threads in their ending, each with its stack, however quickly the
// dropped connections gave up; on a loaded machine the ending ones piled up further. So at most
// `cap` connections are served at once: the accept loop waits for one to end, which takes at
// most the handshake deadline for one without the code.
class ConnectionWorkers : public std::enable_shared_from_this<ConnectionWorkers> {
 public:
  ConnectionWorkers(SharedStateHandle state, std::shared_ptr<const SessionConfig> config, std::size_t cap)
      : state_(std::move(state)), config_(std::move(config)), cap_(cap) {}

  void wait_for_room() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return busy_ + waiting_.size() < cap_; });
  }

  // Closes the socket when no thread could be started for it.
  void run(os::Socket socket) {
    std::unique_lock lock(mutex_);
    waiting_.push_back(std::move(socket));
    if (idle_ >= waiting_.size()) {
      ready_.notify_one();
      return;
    }
    lock.unlock();
    try {
      std::thread([self = shared_from_this()] { self->work(); }).detach();
    } catch (const std::system_error&) {
      lock.lock();
      if (idle_ < waiting_.size()) waiting_.pop_back();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (waiting_.empty()) {
        if (idle_ >= IDLE_WORKERS_KEPT) return;
        ++idle_;
        ready_.wait(lock, [&] { return !waiting_.empty(); });
        --idle_;
      }
      os::Socket socket = std::move(waiting_.front());
      waiting_.pop_front();
      ++busy_;
      lock.unlock();
      serve_connection(std::move(socket), state_, config_);
      lock.lock();
      --busy_;
      ended_.notify_all();
    }
  }

  SharedStateHandle state_;
  std::shared_ptr<const SessionConfig> config_;
  std::mutex mutex_;
  std::size_t cap_;
  std::condition_variable ready_;
  std::condition_variable ended_;
  std::deque<os::Socket> waiting_;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
};

[[noreturn]] void accept_loop(std::shared_ptr<os::Listener> listener, std::shared_ptr<ConnectionWorkers> workers,
                              std::shared_ptr<const SessionConfig> config) {
  while (true) {
    if (config->pending) config->pending->wait_for_room(ROOM_WAIT_LIMIT);
    workers->wait_for_room();
    auto accepted = listener->accept();
    if (!accepted) {
      // Out of descriptors, most likely: the oldest connection without the code makes room.
      if (config->pending) config->pending->drop_oldest();
      std::this_thread::sleep_for(ACCEPT_FAILURE_PAUSE);
      continue;
    }
    workers->run(std::move(*accepted));
  }
}

// Any peer can end connections badly as fast as it can open them: one line for each was
// 10 to 20 MB of log a minute under a flood.
log::Throttle& connection_warnings() {
  static auto* throttle = new log::Throttle("connection errors");  // leaked: detached threads log until the end
  return *throttle;
}

}  // namespace

void serve_connection(os::Socket socket, SharedStateHandle state, std::shared_ptr<const SessionConfig> config) {
  std::optional<os::Endpoint> peer = socket.peer();
  auto ended = handle_connection(std::move(socket), state, *config);
  if (ended) return;
  std::string address = peer ? peer->address.to_string() : std::string("?");
  // The message may quote the peer's bytes (a JSON error does, briefly).
  connection_warnings().warn(log::get("orvelle::server"), address, "{}: {}", peer ? peer->to_string() : address,
                             log_text(ended.error().message(), ERROR_TEXT_LIMIT));
}

void serve_listeners(std::vector<os::Listener> listeners, SharedStateHandle state,
                     std::shared_ptr<const SessionConfig> config, std::uint64_t descriptor_limit) {
  std::vector<std::thread> threads;
  std::size_t cap = config->pending ? config->pending->limits().total + BUSY_ROOM : SIZE_MAX;
  // Each connection holds a descriptor: half of what the process may hold stays for its own
  // files (the recording, the screenshots, the window), so that a flood never reaches the limit.
  if (descriptor_limit > 0) {
    cap = static_cast<std::size_t>(std::min<std::uint64_t>(cap, std::max<std::uint64_t>(descriptor_limit / 2, 4)));
  }
  auto workers = std::make_shared<ConnectionWorkers>(state, config, cap);
  for (auto& listener : listeners) {
    auto shared = std::make_shared<os::Listener>(std::move(listener));
    try {
      threads.emplace_back(accept_loop, shared, workers, config);
    } catch (const std::system_error& e) {
      log::get("orvelle::server").error("accept thread: {}", e.what());
    }
  }
  for (auto& thread : threads) thread.join();
}

ListenStart start_listening(bool& listening_started, const SharedStateHandle& state, const ListenConfig& config) {
  if (listening_started) return {};
  listening_started = true;
  // Every connection costs a descriptor until it is dropped; the usual soft limit of 1,024
  // left a flood of silent peers one short of the screenshots' files.
  std::uint64_t descriptor_limit = 0;
  if (auto raised = os::raise_descriptor_limit()) {
    descriptor_limit = *raised;
  } else {
    log::get("orvelle::server").debug("descriptor limit: {}", raised.error().message());
  }
  auto v4 = os::Listener::bind(config.ipv4_address, config.port);
  if (!v4) {
    log::get("orvelle::gui").error("listen: {}", v4.error().message());
    set_notice(*state, {Notice::Kind::ListenFailed, ""});
    return {true, 0};
  }
  std::uint16_t port = v4->local_port();
  std::vector<os::Listener> listeners;
  listeners.push_back(std::move(*v4));
  if (auto v6 = os::Listener::bind(config.ipv6_address, port)) listeners.push_back(std::move(*v6));
  log::get("orvelle::server").info("listening on {}", port);
  auto session = std::make_shared<const SessionConfig>(config.session);
  try {
    std::thread(serve_listeners, std::move(listeners), state, session, descriptor_limit).detach();
  } catch (const std::system_error& e) {
    log::get("orvelle::gui").error("listen: {}", e.what());
    set_notice(*state, {Notice::Kind::ListenFailed, ""});
    return {true, 0};
  }
  return {true, port};
}

}  // namespace orvelle::link
