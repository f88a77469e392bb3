#include "orvelle/link/server.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "orvelle/log.h"
#include "orvelle/os/descriptor_limit.h"
#include "orvelle/utf8.h"

namespace orvelle {

namespace {

// A persistent accept failure (such as running out of descriptors) would otherwise spin.
constexpr std::chrono::milliseconds ACCEPT_FAILURE_PAUSE{100};
constexpr std::size_t ERROR_TEXT_LIMIT = 300;  // characters of an error's message in the log

[[noreturn]] void accept_loop(std::shared_ptr<os::Listener> listener, SharedStateHandle state,
                              std::shared_ptr<const SessionConfig> config) {
  while (true) {
    auto accepted = listener->accept();
    if (!accepted) {
      // Out of descriptors, most likely: the oldest connection without the code makes room.
      if (config->pending) config->pending->drop_oldest();
      std::this_thread::sleep_for(ACCEPT_FAILURE_PAUSE);
      continue;
    }
    try {
      std::thread(serve_connection, std::move(*accepted), state, config).detach();
    } catch (const std::system_error&) {
      // No thread: the socket went with the failed start and is closed; keep accepting.
    }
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
                     std::shared_ptr<const SessionConfig> config) {
  std::vector<std::thread> threads;
  for (auto& listener : listeners) {
    auto shared = std::make_shared<os::Listener>(std::move(listener));
    try {
      threads.emplace_back(accept_loop, shared, state, config);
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
  if (auto raised = os::raise_descriptor_limit(); !raised) {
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
    std::thread(serve_listeners, std::move(listeners), state, session).detach();
  } catch (const std::system_error& e) {
    log::get("orvelle::gui").error("listen: {}", e.what());
    set_notice(*state, {Notice::Kind::ListenFailed, ""});
    return {true, 0};
  }
  return {true, port};
}

}  // namespace orvelle
