#pragma once
// One connection session served on an ephemeral loopback port, and the phone's end of it: what
// the tests of real H.264 through a session share. The session decodes with the program's own
// decoder, and `on_picture` hears of every access unit that gave a picture.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "orvelle/link/session.h"
#include "orvelle/media/decoder.h"
#include "orvelle/os/socket.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::testing {

using link::SessionConfig;

class WatchedDecoder final : public media::VideoDecoder {
 public:
  using OnPicture = std::function<void(const media::VideoDecoder&)>;
  WatchedDecoder(std::unique_ptr<media::VideoDecoder> inner, OnPicture on_picture)
      : inner_(std::move(inner)), on_picture_(std::move(on_picture)) {}
  Result<bool> decode(std::span<const std::uint8_t> unit, std::int64_t time) override {
    auto decoded = inner_->decode(unit, time);
    if (decoded && *decoded) on_picture_(*inner_);
    return decoded;
  }
  std::pair<std::uint32_t, std::uint32_t> picture_size() const override { return inner_->picture_size(); }
  std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t shift, PixelBuffer& out) const override {
    return inner_->to_rgba(shift, out);
  }

 private:
  std::unique_ptr<media::VideoDecoder> inner_;
  OnPicture on_picture_;
};

class LoopbackSession {
 public:
  // Serves one connection with `config` on a thread of its own and connects the phone, before
  // any handshake. Call it inside ASSERT_NO_FATAL_FAILURE.
  void start(SessionConfig config, WatchedDecoder::OnPicture on_picture) {
    auto listener = os::Listener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener) << listener.error().message();
    std::uint16_t port = listener->local_port();
    config.media.new_decoder = [on_picture = std::move(on_picture)]() -> Result<std::unique_ptr<media::VideoDecoder>> {
      auto decoder = media::new_video_decoder();
      if (!decoder) return std::unexpected(decoder.error());
      return std::make_unique<WatchedDecoder>(std::move(*decoder), on_picture);
    };
    // The phones encode or read their streams after the handshake: on a loaded machine under a
    // sanitizer that may take longer than a phone's silence is allowed. Only a hang ends it.
    config.read_timeout = std::chrono::seconds(120);
    config_ = std::move(config);
    server_ = std::thread([this, listener = std::move(*listener)]() mutable {
      auto socket = listener.accept();
      if (!socket) {
        ended_ = std::unexpected(socket.error());
        return;
      }
      ended_ = link::handle_connection(std::move(*socket), state, config_);
    });
    auto connected = os::connect_tcp("127.0.0.1", port);
    ASSERT_TRUE(connected) << connected.error().message();
    phone = std::move(*connected);
  }

  // How the session ended, once it has.
  Result<> join() {
    server_.join();
    return ended_;
  }

  ~LoopbackSession() {
    phone.close();
    if (server_.joinable()) server_.join();
  }

  program::SharedStateHandle state = std::make_shared<program::SharedState>();
  os::Socket phone;

 private:
  SessionConfig config_;
  std::thread server_;
  Result<> ended_;
};

}  // namespace orvelle::testing
