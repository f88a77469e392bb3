#pragma once
// A connected pair of sockets over loopback, with the listener that made it.
#include <gtest/gtest.h>

#include "orvelle/os/socket.h"

namespace orvelle::os::fixtures {

struct Pair {
  Listener listener;
  Socket client;
  Socket server;
};

inline Pair connected_pair(const char* address = "127.0.0.1", const char* host = "127.0.0.1") {
  auto listener = Listener::bind(address, 0);
  EXPECT_TRUE(listener) << listener.error().message();
  auto client = connect_tcp(host, listener->local_port());
  EXPECT_TRUE(client) << client.error().message();
  auto server = listener->accept();
  EXPECT_TRUE(server) << server.error().message();
  return {std::move(*listener), std::move(*client), std::move(*server)};
}

}  // namespace orvelle::os::fixtures
