#pragma once
// Listening for phones: the listeners on TCP 7100 (IPv4 and IPv6), the server and accept
// threads, and a thread for each connection running handle_connection (the threads of ended
// connections wait for the next ones). No thread here is ever told to stop; they end with the
// process.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvelle/os/socket.h"
#include "orvelle/link/protocol.h"
#include "orvelle/link/session.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::link {

struct ListenConfig {
  std::string ipv4_address = "0.0.0.0";
  std::string ipv6_address = "::";
  std::uint16_t port = SERVER_PORT;  // 0: any free port (tests); IPv6 then takes the IPv4 one's
  SessionConfig session;
};

struct ListenStart {
  bool first_call = false;  // false: an earlier call already started (or tried to); nothing done
  std::uint16_t port = 0;   // the port listened on; 0 when the IPv4 bind failed
};

// Run once per program run: the first call raises the descriptor limit to the hard limit and
// sets `listening_started` before binding, so a failure is not retried. A failed IPv4 bind logs
// "listen: {}" and sets the ListenFailed notice; a failed IPv6 bind is ignored. On success logs "listening on {}" and starts the server thread.
// Call on the main thread (the application object owns the flag). When `first_call` comes back
// true, the caller goes on to start the DNS-SD advertisement and the network watcher.
ListenStart start_listening(bool& listening_started, const program::SharedStateHandle& state, const ListenConfig& config = {});

// Thread body: one accept thread per listener, then waits for them (for ever).
// `descriptor_limit` is the process's limit in force, 0 where it has none.
void serve_listeners(std::vector<os::Listener> listeners, program::SharedStateHandle state,
                     std::shared_ptr<const SessionConfig> config, std::uint64_t descriptor_limit);

// Runs one connection and logs "{peer}: {error}" if it ended with an error, at most a few
// such lines a minute for one address (the rest are summed up).
void serve_connection(os::Socket socket, program::SharedStateHandle state, std::shared_ptr<const SessionConfig> config);

}  // namespace orvelle::link
