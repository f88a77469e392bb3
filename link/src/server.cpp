#include "orvelle/link/server.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "orvelle/log.h"
#include "orvelle/utf8.h"

namespace orvelle::link {

namespace {

// A persistent accept failure (such as running out of descriptors) would otherwise spin.
constexpr std::chrono::milliseconds ACCEPT_FAILURE_PAUSE{100};
constexpr std::size_t ERROR_TEXT_LIMIT = 300;  // characters of an error's message in the log

[[noreturn]] void accept_loop(std::shared_ptr<os::Listener> listener, program::SharedStateHandle state,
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

}  // namespace

void serve_connection(os::Socket socket, program::SharedStateHandle state,
                      std::shared_ptr<const SessionConfig> config) {
  std::string peer = socket.peer_text();
  auto ended = handle_connection(std::move(socket), state, *config);
  // The message may quote the peer's bytes (a JSON error does, briefly).
  if (!ended) log::get("orvelle::server").warn("{}: {}", peer, log_text(ended.error().message(), ERROR_TEXT_LIMIT));
}

void serve_listeners(std::vector<os::Listener> listeners, program::SharedStateHandle state,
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

ListenStart start_listening(bool& listening_started, const program::SharedStateHandle& state,
                            const ListenConfig& config) {
  if (listening_started) return {};
  listening_started = true;
  auto v4 = os::Listener::bind(config.ipv4_address, config.port);
  if (!v4) {
    log::get("orvelle::gui").error("listen: {}", v4.error().message());
    program::set_notice(*state, {program::Notice::Kind::ListenFailed, ""});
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
    program::set_notice(*state, {program::Notice::Kind::ListenFailed, ""});
    return {true, 0};
  }
  return {true, port};
}

}  // namespace orvelle::link
