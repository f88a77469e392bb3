#include "orvelle/link/session.h"

#include <algorithm>
#include <fmt/format.h>
#include <thread>
#include <tuple>

#include "orvelle/link/connection_code.h"
#include "orvelle/log.h"
#include "orvelle/media/access_units.h"
#include "orvelle/media/picture.h"
#include "orvelle/os/h264.h"
#include "orvelle/utf8.h"
#include "orvelle/link/protocol.h"

namespace orvelle::link {

using program::SharedState;
using program::SharedStateHandle;
using program::Notice;
using program::set_notice;
using program::request_repaint;
using program::phone_connected;
using program::Recorder;
using program::SaveStatus;
using program::set_save_status;
using program::PreviewFrame;

namespace {

spdlog::logger& server_log() { return log::get("orvelle::server"); }

constexpr std::string_view DROPPED = "dropped for a newer connection";

// A phone that keeps sending pictures the decoder refuses would otherwise log each of them.
log::Throttle& decode_warnings() {
  static auto* throttle = new log::Throttle("decode errors");  // leaked: detached threads log until the end
  return *throttle;
}

using Clock = std::chrono::steady_clock;
// A machine slower than the stream always has the next message waiting: a picture is shown
// at least this often all the same, or the screen would freeze until the phone paused.
constexpr auto LONGEST_UNSHOWN = std::chrono::milliseconds(100);

// Compares without an early exit, so the time taken does not tell how many digits matched.
bool same_code(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Result<> send_reply(os::Socket& socket, HandshakeReply reply) {
  auto byte = static_cast<std::uint8_t>(reply);
  return socket.write_all(std::span(&byte, 1));
}

// Reads the handshake against one deadline for all of it: the socket's time-out alone would
// let a peer hold the connection for ever with a byte every few seconds.
class DeadlineReader final : public ByteReader {
 public:
  DeadlineReader(os::Socket& socket, std::chrono::milliseconds read_timeout, std::chrono::milliseconds deadline)
      : socket_(socket), read_timeout_(read_timeout), total_(deadline),
        until_(std::chrono::steady_clock::now() + deadline) {}

  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return late();
    if (auto set = socket_.set_receive_timeout(std::min(left, read_timeout_)); !set) {
      return std::unexpected(set.error());
    }
    auto got = socket_.read_some(buffer);
    if (!got && got.error().kind() == ErrorKind::TimedOut && std::chrono::steady_clock::now() >= until_) return late();
    return got;
  }

 private:
  std::unexpected<Error> late() const {
    return fail(fmt::format("handshake not finished within {} ms", total_.count()), ErrorKind::TimedOut);
  }

  os::Socket& socket_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds total_;
  std::chrono::steady_clock::time_point until_;
};

// Judges the Hello against the code that was shown when it arrived: a code drawn meanwhile
// because others guessed wrong must not refuse a phone whose user typed the one on screen.
// Under the handshake lock, which orders the count and the notices.
bool code_is_right(SharedState& state, const Hello& hello, std::string_view shown) {
  auto count = state.wrong_code_count.lock();
  if (same_code(shown, trim_unicode_space(hello.code))) {
    *count = 0;
    return true;
  }
  *count += 1;
  if (*count < WRONG_CODE_LIMIT) {
    set_notice(state, {Notice::Kind::WrongCode, shown_name(hello.device)});
  } else {
    *count = 0;
    store_new_code(state);
    set_notice(state, {Notice::Kind::NewCode, ""});
  }
  return false;
}

// Ends the session's hold on the shared state. Only the current session may clear it, and the
// check and the clearing share the phone_socket lock with the takeover, so a newer session
// can never be cleared by an older one ending at the same moment.
void end_session(SharedState& state, std::uint64_t number, const std::string& device, const Error* error) {
  bool current = false;
  bool had_duplicate = false;
  state.phone_socket.with([&](std::optional<os::Socket>& stored) {
    current = state.session_counter.load() == number;
    if (!current) return;
    had_duplicate = stored.has_value();
    stored.reset();
    state.device_name.set(std::nullopt);
    state.frame.set(std::nullopt);
  });
  if (!current) return;
  stop_recording(state);
  if (error && had_duplicate) {
    Notice::Kind kind = error->kind() == ErrorKind::TimedOut ? Notice::Kind::LeftWifi : Notice::Kind::Lost;
    server_log().warn("{}: {}", log_text(device), log_text(error->message()));
    set_notice(state, {kind, shown_name(device)});
  }
  request_repaint(state);
}

class Session {
 public:
  Session(os::Socket& socket, const SharedStateHandle& state, const SessionConfig& config, std::uint64_t number,
          std::string device, std::string peer)
      : socket_(socket), state_(state), config_(config), number_(number), device_(std::move(device)),
        peer_(std::move(peer)) {}

  Result<> run() {
    if (!start()) {
      server_log().info("phone disconnected");
      return {};
    }
    if (auto started = os::start_media(); !started) return started;
    if (config_.media.new_decoder) {
      auto decoder = config_.media.new_decoder();
      if (!decoder) return std::unexpected(decoder.error());
      decoder_ = std::move(*decoder);
    }
    if (auto set = socket_.set_receive_timeout(config_.read_timeout); !set) return set;
    SocketReader raw(socket_);
    BufferedReader reader(raw, READ_BUFFER_SIZE);
    fps_start_ = std::chrono::steady_clock::now();
    while (true) {
      auto outcome = read_message(reader);
      if (!outcome) return std::unexpected(outcome.error());
      if (std::holds_alternative<Closed>(*outcome) || state_->session_counter.load() != number_) {
        server_log().info("phone disconnected");
        return {};
      }
      auto& message = std::get<Message>(*outcome).value;
      auto* video = std::get_if<Message::Video>(&message);
      if (!video) {
        // A message other than video ends the picture whose slices came before it.
        joiner_.end_unit(units_);
        if (auto done = on_units(); !done) return done;
        // Only another picture replaces one unshown: what the phone sends after it comes after it.
        if (unpublished_) publish_newest();
      }
      if (video) {
        if (auto done = on_video(*video); !done) return done;
      } else if (auto* turn = std::get_if<Message::Orientation>(&message)) {
        state_->rotation.set(std::min<std::uint8_t>(turn->quarter_turns, 3));
        request_repaint(*state_);
      } else if (std::holds_alternative<Message::End>(message)) {
        server_log().info("phone disconnected");
        return {};
      }
      // A picture that a message already waiting in the buffer would replace is not worth
      // converting: at a session's start the backlog was shown picture by picture, up to
      // 0.8 s behind the phone.
      if (unpublished_ && (!message_waiting(reader) || Clock::now() - published_at_ >= LONGEST_UNSHOWN))
        publish_newest();
    }
  }

 private:
  // False when a newer session took over before this one could start: writing the name then
  // would leave it on screen after this session ends quietly.
  bool start() {
    SharedState& s = *state_;
    bool current = s.phone_socket.with([&](std::optional<os::Socket>&) {
      if (s.session_counter.load() != number_) return false;
      s.device_name.set(device_);
      s.frame.set(std::nullopt);
      return true;
    });
    if (!current) return false;
    s.rotation.set(0);
    s.fps.set(0.0f);
    s.notice.set(std::nullopt);
    program::stop_recording(s);  // a recording left open by the session this one took over
    program::raise_main_window(s);
    program::request_repaint(s);
    return true;
  }

  Result<> on_video(const Message::Video& video) {
    joiner_.push(video.access_unit, video.timestamp_us, units_);
    return on_units();
  }

  Result<> on_units() {
    Result<> done;
    for (const media::AccessUnit& unit : units_) {
      done = on_unit(unit);
      if (!done) break;
    }
    units_.clear();
    return done;
  }

  Result<> on_unit(const media::AccessUnit& unit) {
    // The recording step had this key frame when it first came: a second sample of the same
    // picture would break the file.
    if (!unit.restarts_decoding && config_.media.record) config_.media.record(*state_, unit.bytes, unit.time_us);
    if (!decoder_) return {};
  std::string peer_;  // the phone's address, for the log
    if (unit.restarts_decoding) {
      auto fresh = config_.media.new_decoder();
      if (!fresh) return std::unexpected(fresh.error());
      decoder_ = std::move(*fresh);
      unpublished_ = false;  // the picture went with the old decoder
    }
    auto time = static_cast<std::int64_t>(unit.time_us * 10);
    auto decoded = decoder_->decode(unit.bytes, time);
    if (!decoded) {
      // The decoder goes on with the next unit and shows what it can of it; only a phone
      // whose units fail again and again is given up.
      if (decode_failures_ >= DECODE_RETRY_LIMIT) return std::unexpected(decoded.error());
      decode_warnings().warn(server_log(), peer_, "decode: {}", log_text(decoded.error().message()));
      ++decode_failures_;
      return {};
    }
    decode_failures_ = 0;
    if (!*decoded) return {};
    screenshot();
    unpublished_ = true;
    count_picture();
    return {};
  }

  void screenshot() {
    if (!config_.media.screenshot) return;
    config_.media.screenshot(state_, [this] {
      RgbaImage picture;
      std::tie(picture.width, picture.height) = decoder_->to_rgba(0, picture.rgba);
      return picture;
    });
  }

  void publish_newest() {
    published_at_ = Clock::now();
    publish();
    request_repaint(*state_);
  }

  // Converts into a buffer that no one reads any more (the window and the slot hold the
  // others) and swaps it into the slot; the picture it replaces is let go outside the lock.
  void publish() {
    unpublished_ = false;
    std::uint32_t shift = state_->preview_shift.load();
    auto [width, height] = decoder_->picture_size();
    if (shift == program::NO_PREVIEW_SHIFT) {
      shift = program::preview_shift_in_room(state_->preview_room.load(), width, height, state_->rotation.get());
    }
    std::shared_ptr<PixelBuffer> pixels = pixel_pool_->take(std::size_t{media::scaled_size(width, shift)} *
                                                            media::scaled_size(height, shift) * 4);
    // The decoder clamps the shift; its picture's own size is the one that matches the bytes.
    auto [image_width, image_height] = decoder_->to_rgba(shift, *pixels);
    std::optional<PreviewFrame> frame =
        PreviewFrame{SharedPixels(std::move(pixels)), seq_ + 1, width, height, image_width, image_height};
    // A newer session clears the picture after taking over, under this same lock: checked
    // here, an older phone's last picture can never appear under the newer phone's name.
    bool stored = state_->frame.with([&](std::optional<PreviewFrame>& slot) {
      if (state_->session_counter.load() != number_) return false;
      std::swap(slot, frame);
      return true;
    });
    if (stored) ++seq_;
  }

  void count_picture() {
    ++fps_count_;
    auto now = std::chrono::steady_clock::now();
    float elapsed = std::chrono::duration<float>(now - fps_start_).count();
    if (elapsed >= FPS_WINDOW.count()) {
      state_->fps.set(static_cast<float>(fps_count_) / elapsed);
      fps_start_ = now;
      fps_count_ = 0;
    }
  }

  os::Socket& socket_;
  const SharedStateHandle& state_;
  const SessionConfig& config_;
  std::uint64_t number_;
  std::string device_;
  std::string peer_;  // the phone's address, for the log
  media::AccessUnitJoiner joiner_;
  std::vector<media::AccessUnit> units_;  // what the last message completed
  std::unique_ptr<media::VideoDecoder> decoder_;
  std::shared_ptr<PixelPool> pixel_pool_ = PixelPool::create();
  bool unpublished_ = false;  // the decoder holds a picture newer than the one in `frame`
  Clock::time_point published_at_;
  std::uint64_t seq_ = 0;
  int decode_failures_ = 0;
  std::chrono::steady_clock::time_point fps_start_;
  std::uint32_t fps_count_ = 0;
};

}  // namespace

Result<> handle_connection(os::Socket socket, const SharedStateHandle& state, const SessionConfig& config) {
  // Declared after the socket, so it leaves before the socket closes.
  PendingHandshakes fallback(HandshakeLimits{SIZE_MAX, SIZE_MAX, SIZE_MAX});
  std::optional<os::Endpoint> peer = socket.peer();
  std::unique_ptr<PendingHandshakes::Ticket> pending =
      (config.pending ? *config.pending : fallback).join(socket, peer ? peer->address : os::IpAddress{});
  if (pending->dropped()) return fail(std::string(DROPPED));
  if (auto set = socket.set_no_delay(true); !set) return set;
  DeadlineReader reader(socket, config.read_timeout, config.handshake_deadline);
  auto hello = read_hello(reader);
  if (!hello) {
    if (pending->dropped()) return fail(std::string(DROPPED));
    return std::unexpected(hello.error());
  }
  std::string shown = state->code.get();

  if (!pending->wait_for_turn()) return fail(std::string(DROPPED));
  bool right = code_is_right(*state, *hello, shown);
  auto answer_at = std::chrono::steady_clock::now() + (right ? std::chrono::milliseconds::zero() : config.wrong_code_delay);
  pending->end_turn(answer_at);
  if (!right) {
    if (!pending->wait_until(answer_at)) return fail(std::string(DROPPED));
    if (auto sent = send_reply(socket, HandshakeReply::WrongCode); !sent) return sent;
    server_log().info("refused {}: wrong code", log_text(hello->device));
    return {};
  }
  pending.reset();
  if (hello->check) return send_reply(socket, HandshakeReply::Accepted);

  // Takeover: the duplicate, the session number and the swap happen in one section, so of two
  // right codes at once exactly one ends up current and its duplicate is the one stored.
  std::uint64_t number = 0;
  Result<> swapped = state->phone_socket.with([&](std::optional<os::Socket>& stored) -> Result<> {
    auto duplicate = socket.duplicate();
    if (!duplicate) return std::unexpected(duplicate.error());
    number = state->session_counter.fetch_add(1) + 1;
    if (stored) stored->shutdown_both();
    stored = std::move(*duplicate);
    return {};
  });
  if (!swapped) return swapped;

  if (auto sent = send_reply(socket, HandshakeReply::Accepted); !sent) {
    // The older phone is gone already: clear its name and picture rather than leave them frozen.
    socket.close();
    end_session(*state, number, hello->device, nullptr);
    return sent;
  }
  server_log().info("showing {}", log_text(hello->device));

  Result<> ended;
  {
    Session session(socket, state, config, number, hello->device, peer ? peer->address.to_string() : std::string());
    ended = session.run();
  }
  socket.close();
  end_session(*state, number, hello->device, ended ? nullptr : &ended.error());
  return ended;
}

}  // namespace orvelle::link
