#pragma once
// A phone written from the wire format alone, and a fixture that serves each connection the
// test makes with handle_connection on its own thread.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config_dir_fixture.h"
#include "orvelle/log.h"
#include "orvelle/os/socket.h"
#include "orvelle/link/protocol.h"
#include "orvelle/link/session.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

inline Bytes handshake_bytes(std::string_view hello) {
  Bytes out = {'Q', 'X', 'M', '1', static_cast<std::uint8_t>(hello.size() >> 8), static_cast<std::uint8_t>(hello.size())};
  out.insert(out.end(), hello.begin(), hello.end());
  return out;
}

inline std::string hello_json(std::string_view device, std::string_view code, bool check = false) {
  nlohmann::json hello = {{"device", device}, {"code", code}};
  if (check) hello["check"] = true;
  return hello.dump();
}

struct Phone {
  os::Socket socket;

  static Phone connect(std::uint16_t port) {
    auto socket = os::connect_tcp("127.0.0.1", port);
    EXPECT_TRUE(socket) << socket.error().message();
    Phone phone{std::move(*socket)};
    (void)phone.socket.set_receive_timeout(5s);  // only a guard against a hang
    return phone;
  }
  void send_bytes(const Bytes& bytes) { ASSERT_TRUE(socket.write_all(bytes)); }
  void hello(std::string_view device, std::string_view code, bool check = false) {
    send_bytes(handshake_bytes(hello_json(device, code, check)));
  }
  void send(const link::Message& message) { ASSERT_TRUE(link::write_message(socket, message)); }
  // The reply byte, or nullopt when the PC closed (or failed) without one.
  std::optional<std::uint8_t> reply() {
    std::uint8_t byte = 0;
    auto got = socket.read_some(std::span(&byte, 1));
    if (!got || *got == 0) return std::nullopt;
    return byte;
  }
  // The reply byte if one comes within the look; for answers that must not have come yet.
  std::optional<std::uint8_t> reply_within(std::chrono::milliseconds look) {
    // A time-out that cannot be set shows as an answer that came too early or too late.
    (void)socket.set_receive_timeout(look);
    auto byte = reply();
    (void)socket.set_receive_timeout(5s);
    return byte;
  }
  // True when the PC has closed or shut down the connection (within the wait).
  bool closed_by_pc(std::chrono::milliseconds wait = 20s) {  // the default only guards a hang
    (void)socket.set_receive_timeout(wait);  // only a guard against a hang
    std::uint8_t byte = 0;
    auto got = socket.read_some(std::span(&byte, 1));
    return got ? *got == 0 : got.error().kind() != ErrorKind::TimedOut;
  }
};

// Collects the log lines of one target while a test runs.
class CapturedLog : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

inline std::shared_ptr<CapturedLog> server_log_capture() {
  static auto capture = [] {
    auto sink = std::make_shared<CapturedLog>();
    log::get("orvelle::server").sinks().push_back(sink);
    return sink;
  }();
  return capture;
}

// True as soon as pred holds; the bound only catches a hang, so it is long.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds within = 30s) {
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

class SessionTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    write("code.txt", "1234");
    state = std::make_shared<program::SharedState>();
    state->code.set("1234");
    auto bound = os::Listener::bind("127.0.0.1", 0);
    ASSERT_TRUE(bound);
    listener.emplace(std::move(*bound));
    config.read_timeout = 2s;
    config.wrong_code_delay = 10ms;
    log = server_log_capture();
    log->clear();
  }
  void TearDown() override {
    for (auto& served : running)
      if (served.valid()) served.wait();
    ConfigDirTest::TearDown();
  }

  // Connects a phone and serves its connection on a new thread.
  Phone connect() {
    Phone phone = Phone::connect(listener->local_port());
    auto accepted = listener->accept();
    EXPECT_TRUE(accepted);
    running.push_back(std::async(std::launch::async, [this, socket = std::move(*accepted)]() mutable {
      return link::handle_connection(std::move(socket), state, config);
    }));
    return phone;
  }
  // Connects, says hello with the right code and waits until the session has started.
  Phone show(std::string_view device) {
    Phone phone = connect();
    phone.hello(device, "1234");
    EXPECT_EQ(phone.reply(), 0);
    EXPECT_TRUE(eventually([&] { return state->device_name.get() == std::string(device); }));
    return phone;
  }
  Result<> result_of_last() { return running.back().get(); }
  std::optional<program::Notice> notice() {
    auto stored = state->notice.get();
    if (!stored) return std::nullopt;
    return stored->first;
  }
  int count_lines(std::string_view text) {
    int n = 0;
    for (const auto& line : log->lines()) n += line == text;
    return n;
  }

  program::SharedStateHandle state;
  std::optional<os::Listener> listener;
  link::SessionConfig config;
  std::vector<std::future<Result<>>> running;
  std::shared_ptr<CapturedLog> log;
};

}  // namespace orvelle::testing
