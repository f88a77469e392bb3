#include "orvelle/link/session.h"

#include <gtest/gtest.h>

#include <atomic>

#include "fake_phone.h"

namespace orvelle::testing {
namespace {

TEST_F(SessionTest, WrongCodesAreCountedForThePcAndTheTenthDrawsANewCode) {
  for (int i = 1; i <= 9; ++i) {
    Phone phone = connect();
    phone.hello(i % 2 ? "Anna" : "Ben", "0000");
    EXPECT_EQ(phone.reply(), 1) << i;
    EXPECT_TRUE(phone.closed_by_pc()) << i;
    EXPECT_TRUE(result_of_last()) << i;
    EXPECT_EQ(notice(), (Notice{Notice::Kind::WrongCode, i % 2 ? "Anna" : "Ben"})) << i;
    EXPECT_EQ(state->code.get(), "1234");
  }
  Phone tenth = connect();
  tenth.hello("Anna", "4321", /*check=*/true);  // a check with a wrong code counts too
  EXPECT_EQ(tenth.reply(), 1);
  EXPECT_TRUE(result_of_last());
  EXPECT_EQ(notice(), (Notice{Notice::Kind::NewCode, ""}));
  std::string fresh = state->code.get();
  EXPECT_EQ(read("code.txt"), fresh);
  EXPECT_EQ(state->wrong_code_count.get(), 0u);
  EXPECT_EQ(count_lines("refused Anna: wrong code"), 6);
}

TEST_F(SessionTest, AnyRightCodeResetsTheCount) {
  for (int i = 0; i < 9; ++i) {
    Phone phone = connect();
    phone.hello("Anna", "9999");
    EXPECT_EQ(phone.reply(), 1);
  }
  Phone check = connect();
  check.hello("Anna", "1234", /*check=*/true);
  EXPECT_EQ(check.reply(), 0);
  EXPECT_TRUE(check.closed_by_pc());
  EXPECT_TRUE(result_of_last());
  EXPECT_EQ(state->wrong_code_count.get(), 0u);
  EXPECT_EQ(state->session_counter.load(), 0u) << "a check opens no session";
  EXPECT_FALSE(phone_connected(*state));

  Phone again = connect();
  again.hello("Anna", "9999");
  EXPECT_EQ(again.reply(), 1);
  EXPECT_EQ(notice()->kind, Notice::Kind::WrongCode);
  EXPECT_EQ(state->code.get(), "1234");
}

TEST_F(SessionTest, WrongCodesAtOnceAreAnsweredOneDelayApart) {
  config.wrong_code_delay = 200ms;
  Phone first = connect();
  Phone second = connect();
  auto start = std::chrono::steady_clock::now();
  first.hello("A", "1");
  second.hello("B", "2");
  EXPECT_EQ(first.reply(), 1);
  EXPECT_EQ(second.reply(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

TEST_F(SessionTest, CodeIsComparedAfterTrimmingWhiteSpace) {
  struct Case {
    const char* typed;
    int reply;
  };
  const Case cases[] = {{" 1234 ", 0}, {"1234\r\n", 0}, {"\t1234", 0}, {"\u30001234\u00A0", 0},
                        {"12 34", 1},  {"12345", 1},   {"", 1},       {"123", 1}};
  for (const auto& c : cases) {
    Phone phone = connect();
    phone.hello("Anna", c.typed, /*check=*/true);
    EXPECT_EQ(phone.reply(), c.reply) << c.typed;
  }
}

TEST_F(SessionTest, AShownSessionClearsItsStateWhenThePhoneEnds) {
  state->notice.set(std::pair{Notice{Notice::Kind::Lost, "old"}, SharedState::Clock::now()});
  state->rotation.set(2);
  state->fps.set(30.0f);
  std::atomic<int> raised{0};
  config.show_window = [&](SharedState&) { ++raised; };
  Phone phone = show("Anna's\niPhone");
  EXPECT_TRUE(eventually([&] { return raised.load() == 1; }));
  EXPECT_FALSE(state->notice.get()) << "a session start clears the notice";
  EXPECT_EQ(state->rotation.get(), 0);
  EXPECT_EQ(state->fps.get(), 0.0f);
  EXPECT_TRUE(state->phone_socket.with([](auto& s) { return s.has_value(); }));
  EXPECT_EQ(count_lines("showing Anna's\\x0aiPhone"), 1) << "control characters are escaped in logs";

  phone.send({Message::Orientation{7}});
  EXPECT_TRUE(eventually([&] { return state->rotation.get() == 3; }));
  phone.send({Message::Orientation{1}});
  EXPECT_TRUE(eventually([&] { return state->rotation.get() == 1; }));
  phone.send({Message::KeepAlive{}});
  phone.send({Message::Unknown{77}});
  phone.send({Message::Video{1, {0, 0, 1, 0x65}}});  // no decoder: read and dropped
  phone.send({Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(phone_connected(*state));
  EXPECT_FALSE(state->notice.get());
  EXPECT_FALSE(state->phone_socket.with([](auto& s) { return s.has_value(); }));
  EXPECT_EQ(count_lines("phone disconnected"), 1);
}

TEST_F(SessionTest, HowASessionEndsDecidesItsNotice) {
  struct Case {
    const char* name;
    Bytes tail;  // sent after the handshake; the phone then closes (or stays silent)
    bool close_after;
    std::optional<Notice::Kind> notice;
    std::optional<ErrorKind> error;
  };
  Bytes cut_payload = {1, 0, 0, 0, 20, 0, 0, 0};
  Bytes cut_header = {3, 0, 0};
  Bytes too_large = {1, 0x01, 0x00, 0x00, 0x01};
  const Case cases[] = {
      {"end of stream inside a payload", cut_payload, true, Notice::Kind::Lost, ErrorKind::EndOfStream},
      {"end of stream inside a header", cut_header, true, std::nullopt, std::nullopt},
      {"message too large", too_large, false, Notice::Kind::Lost, ErrorKind::Other},
      {"silence", {}, false, Notice::Kind::LeftWifi, ErrorKind::TimedOut},
  };
  // Long enough that the tail always arrives before it on a loaded machine; silence waits it out.
  config.read_timeout = 1s;
  for (const auto& c : cases) {
    state->notice.set(std::nullopt);
    Phone phone = show("Anna");
    if (!c.tail.empty()) phone.send_bytes(c.tail);
    if (c.close_after) phone.socket.close();
    auto ended = result_of_last();
    EXPECT_EQ(ended.has_value(), !c.error) << c.name;
    if (!ended && c.error) {
      EXPECT_EQ(ended.error().kind(), *c.error) << c.name;
    }
    if (c.notice) {
      EXPECT_EQ(notice(), (Notice{*c.notice, "Anna"})) << c.name;
    } else {
      EXPECT_FALSE(notice()) << c.name;
    }
    EXPECT_FALSE(phone_connected(*state)) << c.name;
  }
  EXPECT_EQ(count_lines("Anna: message too large (16777217 bytes)"), 1);
}

TEST_F(SessionTest, KeepAlivesKeepASilentSessionOpen) {
  // Keep-alives ten times as often as the time-out, over more than twice its length: a
  // loaded machine may stall the sender, but not for most of a second.
  config.read_timeout = 1s;
  Phone phone = show("Anna");
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(100ms);
    phone.send({Message::KeepAlive{}});
  }
  EXPECT_TRUE(phone_connected(*state));
  phone.send({Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(notice());
}

TEST_F(SessionTest, HandshakeFailuresLeaveTheStateAlone) {
  // The silent phone waits it out; the others' bytes must always arrive before it.
  config.read_timeout = 1s;
  Phone silent = connect();
  auto timed_out = result_of_last();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::TimedOut);

  Phone garbage = connect();
  garbage.send_bytes({'G', 'E', 'T', ' ', '/', '\r', '\n'});
  EXPECT_EQ(garbage.reply(), std::nullopt);
  auto refused = result_of_last();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not an Orvelle client");

  Phone invalid = connect();
  invalid.send_bytes(handshake_bytes(R"({"device":"A","code":"1234","check":null})"));
  EXPECT_EQ(invalid.reply(), std::nullopt);
  EXPECT_FALSE(result_of_last());

  EXPECT_FALSE(notice());
  EXPECT_EQ(state->wrong_code_count.get(), 0u);
  EXPECT_EQ(state->session_counter.load(), 0u);
}

TEST_F(SessionTest, DisconnectEndsTheSessionWithoutNotice) {
  disconnect_phone(*state);  // nothing connected: nothing happens
  Phone phone = show("Anna");
  disconnect_phone(*state);
  EXPECT_TRUE(phone.closed_by_pc());
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(phone_connected(*state));
  EXPECT_FALSE(notice());
  disconnect_phone(*state);
}

TEST_F(SessionTest, ANewerPhoneTakesOverQuietly) {
  Phone first = show("Anna");
  state->frame.set(PreviewFrame{{1, 2, 3, 255}, 9, 1, 1, 1, 1});
  Phone second = connect();
  second.hello("Ben", "1234");
  EXPECT_EQ(second.reply(), 0);
  // The first phone's socket was shut down before the reply went out.
  EXPECT_TRUE(first.closed_by_pc(50ms));
  EXPECT_TRUE(running[0].get());
  EXPECT_TRUE(eventually([&] { return state->device_name.get() == "Ben"; }));
  EXPECT_FALSE(state->frame.get()) << "the newer session starts without the old picture";
  EXPECT_FALSE(notice());
  EXPECT_EQ(state->session_counter.load(), 2u);
  EXPECT_EQ(count_lines("phone disconnected"), 1);

  disconnect_phone(*state);  // the stored duplicate is the second phone's
  EXPECT_TRUE(second.closed_by_pc());
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(phone_connected(*state));
}

// Pictures are 64 x 32; an access unit starting with 0xEE fails, one starting with 0 yields none.
struct FakeDecoder : VideoDecoder {
  std::atomic<int>* decoded;
  explicit FakeDecoder(std::atomic<int>* counter) : decoded(counter) {}
  Result<bool> decode(std::span<const std::uint8_t> unit, std::int64_t) override {
    ++*decoded;
    if (!unit.empty() && unit[0] == 0xEE) return fail("undecodable");
    return unit.empty() || unit[0] != 0;
  }
  std::pair<std::uint32_t, std::uint32_t> picture_size() const override { return {64, 32}; }
  RgbaImage to_rgba(std::uint32_t shift) const override {
    std::uint32_t w = std::max(1u, 64u >> shift), h = std::max(1u, 32u >> shift);
    return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  }
};

class VideoSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    config.media.new_decoder = [this]() -> Result<std::unique_ptr<VideoDecoder>> {
      ++decoders;
      return std::make_unique<FakeDecoder>(&decoded);
    };
  }
  void send_video(Phone& phone, std::uint8_t first_byte, int times = 1) {
    for (int i = 0; i < times; ++i) phone.send({Message::Video{std::uint64_t(i), {first_byte, 0, 1}}});
  }
  std::atomic<int> decoders{0};
  std::atomic<int> decoded{0};
};

TEST_F(VideoSessionTest, DecodedPicturesArePublishedAtThePreviewSize) {
  Phone phone = show("Anna");
  state->preview_shift.store(2);
  send_video(phone, 0x65, 2);
  ASSERT_TRUE(eventually([&] { return state->frame.with([](auto& f) { return f && f->seq == 2; }); }));
  auto frame = *state->frame.get();
  EXPECT_EQ(frame.width, 64u);
  EXPECT_EQ(frame.height, 32u);
  EXPECT_EQ(frame.image_width, 16u);
  EXPECT_EQ(frame.image_height, 8u);
  EXPECT_EQ(frame.rgba.size(), 16u * 8 * 4);

  send_video(phone, 0x00);  // no picture: nothing changes
  phone.send({Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_EQ(decoded.load(), 3);
}

TEST_F(VideoSessionTest, FiveDecodeFailuresInARowAreForgivenTheSixthEndsTheSession) {
  Phone phone = show("Anna");
  send_video(phone, 0xEE, 5);
  send_video(phone, 0x65);
  send_video(phone, 0xEE, 5);
  phone.send({Message::KeepAlive{}});
  ASSERT_TRUE(eventually([&] { return decoded.load() == 11; }));
  EXPECT_TRUE(phone_connected(*state));
  EXPECT_EQ(decoders.load(), 11) << "each failure is answered with a new decoder";
  send_video(phone, 0xEE);
  auto ended = result_of_last();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "undecodable");
  EXPECT_EQ(notice(), (Notice{Notice::Kind::Lost, "Anna"}));
  EXPECT_EQ(count_lines("decode: undecodable"), 10);
}

TEST_F(VideoSessionTest, AScreenshotRequestWaitsForADecodedPicture) {
  std::mutex mutex;
  std::vector<std::pair<RgbaImage, std::filesystem::path>> shots;
  config.media.start_screenshot = [&](RgbaImage picture, std::uint8_t rotation, std::filesystem::path folder,
                                      SharedStateHandle) {
    EXPECT_EQ(rotation, 1);
    std::lock_guard lock(mutex);
    shots.emplace_back(std::move(picture), std::move(folder));
  };
  state->screenshot_request.set("/tmp/shots");  // left pending from before the session
  state->preview_shift.store(1);
  Phone phone = show("Anna");
  phone.send({Message::Orientation{1}});
  send_video(phone, 0x00);
  send_video(phone, 0x65);
  phone.send({Message::End{}});
  EXPECT_TRUE(result_of_last());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].first.width, 64u) << "screenshots are taken at full size";
  EXPECT_EQ(shots[0].second, "/tmp/shots");
  EXPECT_FALSE(state->screenshot_request.get());
}

TEST_F(VideoSessionTest, TheRecordingStepRunsOnlyWhileRequestedAndBeforeDecoding) {
  std::vector<RecordingInput> seen;
  config.media.record = [&](Recorder&, const RecordingInput& input) {
    seen.push_back(input);
    EXPECT_EQ(decoded.load(), 1) << "recording comes before decoding";
    return std::vector<SaveStatus>{{SaveStatus::Kind::Failed, "", "no keyframe"}};
  };
  Phone phone = show("Anna");
  send_video(phone, 0x65);
  ASSERT_TRUE(eventually([&] { return decoded.load() == 1; }));
  state->recorder.with([](Recorder& r) { r.record_requested = true; });
  phone.send({Message::Orientation{2}});
  send_video(phone, 0x65);
  phone.send({Message::End{}});
  EXPECT_TRUE(result_of_last());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].shown_width, 64u);
  EXPECT_EQ(seen[0].shown_height, 32u);
  EXPECT_EQ(seen[0].rotation, 2);
  EXPECT_EQ(state->save_status.get()->error, "no keyframe");
}

TEST_F(SessionTest, VideoAlreadyBufferedOnATakenOverConnectionIsNotDecoded) {
  std::atomic<int> decoded{0};
  std::atomic<bool> holding{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  struct HoldingDecoder : FakeDecoder {
    std::shared_future<void> released;
    std::atomic<bool>* holding;
    HoldingDecoder(std::atomic<int>* counter, std::shared_future<void> gate, std::atomic<bool>* flag)
        : FakeDecoder(counter), released(gate), holding(flag) {}
    Result<bool> decode(std::span<const std::uint8_t> unit, std::int64_t time) override {
      if (decoded->load() == 0) {  // the first picture waits for the takeover
        holding->store(true);
        released.wait();
      }
      return FakeDecoder::decode(unit, time);
    }
  };
  config.media.new_decoder = [&]() -> Result<std::unique_ptr<VideoDecoder>> {
    return std::make_unique<HoldingDecoder>(&decoded, released, &holding);
  };
  Phone first = show("Anna");
  // Two video messages in one write: the second waits in the session's read buffer.
  Bytes two = {1, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 1, 0x65, 0, 1, 1, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 2, 0x65, 0, 1};
  first.send_bytes(two);
  // The takeover comes while the first picture is being decoded, however slow the machine.
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  Phone second = connect();
  second.hello("Ben", "1234");
  EXPECT_EQ(second.reply(), 0);
  release.set_value();
  EXPECT_TRUE(running[0].get());
  EXPECT_EQ(decoded.load(), 1);
  second.send({Message::End{}});
  EXPECT_TRUE(result_of_last());
}

}  // namespace
}  // namespace orvelle::testing
