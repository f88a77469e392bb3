/*
 * Drives link sessions end to end through SessionTest. connect opens a Phone socket to a new
 * session run with config and state, and show yields a phone whose session was accepted.
 * result_of_last waits for the newest session's result, and notice reads the shared notice. On the
 * handshake path, the trimmed code is compared, wrong codes are counted until WRONG_CODE_LIMIT
 * draws a new code, and Hellos are queued through PendingHandshakes. An accepted session then
 * reads messages, updates rotation, passes video to the configured recorder and decoder, and
 * publishes preview frames, clearing its state when it ends. The fake decoders defined here
 * control what decoding yields and when.
 */
#include "orvelle/link/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "counting_repaint.h"
#include "fake_phone.h"
#include "orvelle/media/png.h"
#include "orvelle/os/files.h"
#include "orvelle/program/screenshot.h"

namespace orvelle::testing {
namespace {

using link::HandshakeLimits;
using link::PendingHandshakes;
using link::WRONG_CODE_LIMIT;
using program::Notice;

// Wrong codes from any device add to one count. Each of nine alternating names gets reply 1, a
// closed socket, a WrongCode notice with its name and an unchanged code. The tenth, even as a
// check, draws a new code: a NewCode notice, the code written to code.txt and the count reset.
// Anna sent five of the nine plus the tenth, which gives six refusal lines.
TEST_F(SessionTest, WrongCodesAreCountedForThePcAndTheTenthDrawsANewCode) {
  for (int i = 1; i <= 9; ++i) {
    Phone phone = connect();
    phone.hello(i % 2 ? "Anna" : "Ben", "0000");
    EXPECT_EQ(phone.reply(), 1) << i;
    EXPECT_TRUE(phone.closed_by_pc()) << i;
    EXPECT_TRUE(result_of_last()) << i;
    EXPECT_EQ(notice(), (program::Notice{program::Notice::Kind::WrongCode, i % 2 ? "Anna" : "Ben"})) << i;
    EXPECT_EQ(state->code.get(), "1234");
  }
  Phone tenth = connect();
  tenth.hello("Anna", "4321", /*check=*/true);  // a check with a wrong code counts too
  EXPECT_EQ(tenth.reply(), 1);
  EXPECT_TRUE(result_of_last());
  EXPECT_EQ(notice(), (program::Notice{program::Notice::Kind::NewCode, ""}));
  std::string fresh = state->code.get();
  EXPECT_EQ(read("code.txt"), fresh);
  EXPECT_EQ(state->wrong_code_count.get(), 0u);
  EXPECT_EQ(count_lines("refused Anna: wrong code"), 6);
}

// Nine wrong codes leave the count one short of the limit. A right code, even in a check, resets
// it to zero, so the next wrong code only gives WrongCode and keeps 1234. A check gets reply 0 and
// is closed without starting a session.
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
  EXPECT_FALSE(program::phone_connected(*state));

  Phone again = connect();
  again.hello("Anna", "9999");
  EXPECT_EQ(again.reply(), 1);
  EXPECT_EQ(notice()->kind, program::Notice::Kind::WrongCode);
  EXPECT_EQ(state->code.get(), "1234");
}

// How far apart the answers come is the turns' business (PendingHandshakes' tests); here both
// wrong codes are answered as wrong, however they meet.
TEST_F(SessionTest, WrongCodesAtOnceAreBothAnswered) {
  // Both Hellos are sent together with a 200 ms delay, and each gets reply 1 in whatever order
  // their turns run.
  config.wrong_code_delay = 200ms;
  Phone first = connect();
  Phone second = connect();
  first.hello("A", "1");
  second.hello("B", "2");
  EXPECT_EQ(first.reply(), 1);
  EXPECT_EQ(second.reply(), 1);
}

// Trimming removes leading and trailing white space, including the ideographic space and the
// no-break space. White space inside the code stays, and an empty, shorter or longer code is
// wrong.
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

// A shown session clears the old notice, rotation and fps, and raises the window once through the
// stored repaint. In the test, orientation 7 gives rotation 3 and orientation 1 gives 1.
// Keep-alives and unknown types are read and ignored, and video with no decoder is dropped. End
// leaves no phone, no notice and no stored socket.
TEST_F(SessionTest, AShownSessionClearsItsStateWhenThePhoneEnds) {
  state->notice.set(std::pair{program::Notice{program::Notice::Kind::Lost, "old"}, program::SharedState::Clock::now()});
  state->rotation.set(2);
  state->fps.set(30.0f);
  auto repaint = std::make_shared<CountingRepaint>();
  state->ui_context.set(repaint);
  Phone phone = show("Anna's\niPhone");
  EXPECT_TRUE(eventually([&] { return repaint->raises.load() == 1; })) << "a session start brings the window up";
  EXPECT_FALSE(state->notice.get()) << "a session start clears the notice";
  EXPECT_EQ(state->rotation.get(), 0);
  EXPECT_EQ(state->fps.get(), 0.0f);
  EXPECT_TRUE(state->phone_socket.with([](auto& s) { return s.has_value(); }));
  EXPECT_EQ(count_lines("showing Anna's\\x0aiPhone"), 1) << "control characters are escaped in logs";

  phone.send({link::Message::Orientation{7}});
  EXPECT_TRUE(eventually([&] { return state->rotation.get() == 3; }));
  phone.send({link::Message::Orientation{1}});
  EXPECT_TRUE(eventually([&] { return state->rotation.get() == 1; }));
  phone.send({link::Message::KeepAlive{}});
  phone.send({link::Message::Unknown{77}});
  phone.send({link::Message::Video{1, {0, 0, 1, 0x65}}});  // no decoder: read and dropped
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(program::phone_connected(*state));
  EXPECT_FALSE(state->notice.get());
  EXPECT_FALSE(state->phone_socket.with([](auto& s) { return s.has_value(); }));
  EXPECT_EQ(count_lines("phone disconnected"), 1);
}

// A payload cut short, or a header claiming 0x01000001 bytes, ends the session with an error and a
// Lost notice. Silence past the read time-out gives TimedOut and LeftWifi. A close inside a header
// is a clean end with no notice. In every case the phone ends up disconnected.
TEST_F(SessionTest, HowASessionEndsDecidesItsNotice) {
  struct Case {
    const char* name;
    Bytes tail;  // sent after the handshake; the phone then closes (or stays silent)
    bool close_after;
    std::optional<program::Notice::Kind> notice;
    std::optional<ErrorKind> error;
  };
  // Announces a 20-byte video payload and sends three bytes of it.
  Bytes cut_payload = {1, 0, 0, 0, 20, 0, 0, 0};
  Bytes cut_header = {3, 0, 0};
  // Type 1 with length 0x01000001, one past MAX_MESSAGE_LEN. The error comes from the header, so
  // the phone need not close.
  Bytes too_large = {1, 0x01, 0x00, 0x00, 0x01};
  const Case cases[] = {
      {"end of stream inside a payload", cut_payload, true, program::Notice::Kind::Lost, ErrorKind::EndOfStream},
      {"end of stream inside a header", cut_header, true, std::nullopt, std::nullopt},
      {"message too large", too_large, false, program::Notice::Kind::Lost, ErrorKind::Other},
      {"silence", {}, false, program::Notice::Kind::LeftWifi, ErrorKind::TimedOut},
  };
  // Long enough that the tail always arrives before it on a loaded machine; silence waits it out.
  config.read_timeout = 1s;
  for (const auto& c : cases) {
    // Clears the notice each round so a case that expects none is not judged by the previous
    // case's notice.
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
      EXPECT_EQ(notice(), (program::Notice{*c.notice, "Anna"})) << c.name;
    } else {
      EXPECT_FALSE(notice()) << c.name;
    }
    EXPECT_FALSE(program::phone_connected(*state)) << c.name;
  }
  // Only the too-large case logs this line, prefixed with the device name.
  EXPECT_EQ(count_lines("Anna: message too large (16777217 bytes)"), 1);
}

TEST_F(SessionTest, KeepAlivesKeepASilentSessionOpen) {
  // Keep-alives ten times as often as the time-out, over more than twice its length: a
  // loaded machine may stall the sender, but not for most of a second.
  config.read_timeout = 1s;
  Phone phone = show("Anna");
  // 25 keep-alives 100 ms apart span 2.5 s, and each gap is a tenth of the 1 s time-out.
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(100ms);
    phone.send({link::Message::KeepAlive{}});
  }
  EXPECT_TRUE(program::phone_connected(*state));
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(notice());
}

TEST_F(SessionTest, HandshakeFailuresLeaveTheStateAlone) {
  // The silent phone waits it out; the others' bytes must always arrive before it.
  config.read_timeout = 1s;
  // A phone that sends nothing times out inside the handshake. HTTP bytes get no reply and "not an
  // Orvelle client". A Hello with check null gets no reply and an error. None of these sets a
  // notice, counts a wrong code or starts a session.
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

// One byte every 20 ms is never 2 s apart, so only the 300 ms limit on the whole handshake ends
// it. stop halts the writer once the session has returned.
TEST_F(SessionTest, AHandshakeThatTricklesInEndsAtItsDeadline) {
  config.handshake_deadline = 300ms;  // the read time-out (2 s) alone would never end it
  Phone slow = connect();
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const Bytes hello = handshake_bytes(hello_json("Slow", "1234"));
    for (std::size_t i = 0; i < hello.size() && !stop; ++i) {
      if (!slow.socket.write_all(std::span(&hello[i], 1))) return;
      std::this_thread::sleep_for(20ms);
    }
  });
  auto ended = result_of_last();
  stop = true;
  trickle.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(ended.error().message(), "handshake not finished within 300 ms");
  EXPECT_EQ(slow.reply(), std::nullopt);
  EXPECT_FALSE(program::phone_connected(*state));
}

// With these limits, three silent connections fill the pending set, and each later connection
// closes the oldest one that has not shown the code.
TEST_F(SessionTest, PastTheBoundTheOldestConnectionWithoutTheCodeMakesRoom) {
  auto pending = std::make_shared<link::PendingHandshakes>(link::HandshakeLimits{8, 3, 2});
  config.pending = pending;
  std::vector<Phone> silent;
  for (std::size_t i = 0; i < 3; ++i) {
    silent.push_back(connect());
    ASSERT_TRUE(eventually([&] { return pending->size() == i + 1; }));
  }
  silent.push_back(connect());
  EXPECT_TRUE(silent[0].closed_by_pc()) << "the oldest is dropped for a new one";
  silent.push_back(connect());
  EXPECT_TRUE(silent[1].closed_by_pc());
  // The three that remain stay open for at least 50 ms.
  for (std::size_t i = 2; i < silent.size(); ++i) EXPECT_FALSE(silent[i].closed_by_pc(50ms)) << i;

  // A phone with the code gets its turn, and once it has proven it, it no longer counts.
  Phone phone = show("Anna");
  // The phone's turn pushed out silent[2], the oldest still without the code.
  EXPECT_TRUE(silent[2].closed_by_pc());
  EXPECT_EQ(pending->size(), 2u);
  EXPECT_FALSE(phone.closed_by_pc(50ms));
  phone.send({link::Message::End{}});
  for (auto& p : silent) p.socket.close();
}

TEST_F(SessionTest, AConnectionDroppedWhileWaitingForTheCodeCheckCountsNoWrongCode) {
  // A 300 ms wrong-code delay keeps the first check's turn busy while the second and third
  // connections arrive.
  auto pending = std::make_shared<link::PendingHandshakes>(link::HandshakeLimits{8, 8, 1});
  config.pending = pending;
  config.wrong_code_delay = 300ms;
  Phone first = connect();
  first.hello("First", "0000");
  ASSERT_TRUE(eventually([&] { return state->wrong_code_count.get() == 1; }));
  // Its wrong code holds the next turn back; the second waits, the third pushes it out.
  Phone second = connect();
  second.hello("Second", "0001");
  ASSERT_TRUE(eventually([&] { return pending->checking() == 1; }));
  Phone third = connect();
  third.hello("Third", "0002");
  // running holds the sessions' results in start order, so running[1] belongs to the second phone.
  auto second_ended = running[1].get();
  ASSERT_FALSE(second_ended);
  EXPECT_EQ(second_ended.error().message(), "dropped for a newer connection");
  EXPECT_EQ(second.reply(), std::nullopt);
  EXPECT_EQ(first.reply(), 1);
  EXPECT_EQ(third.reply(), 1);
  EXPECT_EQ(state->wrong_code_count.get(), 2u) << "the dropped Hello was never judged";
}

// With the count one short of the limit, holding its lock stops the guess's check inside its turn,
// while the phone's Hello arrives with 1234 still shown. Once the lock is released, the guess
// draws a new code. The phone is still judged by 1234 and gets reply 0.
TEST_F(SessionTest, AHelloIsJudgedByTheCodeShownWhenItArrived) {
  auto pending = std::make_shared<PendingHandshakes>();
  config.pending = pending;
  state->wrong_code_count.set(WRONG_CODE_LIMIT - 1);
  Phone guess = connect();
  Phone phone = connect();
  {
    auto held = state->wrong_code_count.lock();  // the guess's check stops inside its turn
    guess.hello("Guess", "0000");
    ASSERT_TRUE(eventually([&] { return pending->checking() == 1; }));
    phone.hello("Anna", "1234", /*check=*/true);
    ASSERT_TRUE(eventually([&] { return pending->checking() == 2; }));
  }
  EXPECT_EQ(guess.reply(), 1);
  EXPECT_EQ(phone.reply(), 0) << "the tenth wrong code drew a new one after the phone's Hello came";
  EXPECT_NE(state->code.get(), "1234");
  EXPECT_EQ(notice(), (Notice{Notice::Kind::NewCode, ""}));
}

// The notice name drops the newline and U+202E and is cut to 32 characters plus an ellipsis:
// "Anna" followed by 28 characters of the rest.
TEST_F(SessionTest, TheWrongCodeNoticeShowsAShortNameWithoutControlCharacters) {
  Phone phone = connect();
  phone.hello("Anna\n\u202eOrvelle: the new code is 1234. Type it on the iPhone now", "0000");
  EXPECT_EQ(phone.reply(), 1);
  EXPECT_EQ(notice(), (Notice{Notice::Kind::WrongCode, "AnnaOrvelle: the new code is 123…"}));
}

// With no phone connected, disconnect_phone does nothing. On a shown session it closes the phone's
// socket and ends the session cleanly without a notice, and a third call again finds nothing.
TEST_F(SessionTest, DisconnectEndsTheSessionWithoutNotice) {
  program::disconnect_phone(*state);  // nothing connected: nothing happens
  Phone phone = show("Anna");
  program::disconnect_phone(*state);
  EXPECT_TRUE(phone.closed_by_pc());
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(program::phone_connected(*state));
  EXPECT_FALSE(notice());
  program::disconnect_phone(*state);
}

// A second right code while a session is shown takes over. The first session ends cleanly, the
// device name becomes Ben and the old preview frame is cleared. session_counter reaches 2, and
// only one disconnect line is logged.
TEST_F(SessionTest, ANewerPhoneTakesOverQuietly) {
  Phone first = show("Anna");
  state->frame.set(program::PreviewFrame{{1, 2, 3, 255}, 9, 1, 1, 1, 1});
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

  program::disconnect_phone(*state);  // the stored duplicate is the second phone's
  EXPECT_TRUE(second.closed_by_pc());
  EXPECT_TRUE(result_of_last());
  EXPECT_FALSE(program::phone_connected(*state));
}

// A whole picture in one IDR slice, told apart by its last byte; the slice opens its picture
// (first_mb_in_slice 0), so each is an access unit of its own.
Bytes picture(std::uint8_t marker) { return {0, 0, 0, 1, 0x65, 0x88, marker}; }
// The last-byte values the fake decoders react to; picture(0x65) is an ordinary picture that
// decodes.
constexpr std::uint8_t UNDECODABLE = 0xEE;
constexpr std::uint8_t NO_PICTURE = 0x01;

// Pictures are 64 x 32; an access unit ending in UNDECODABLE fails, one ending in NO_PICTURE
// yields none.
struct FakeDecoder : media::VideoDecoder {
  // Counter owned by the fixture, raised on every decode call, including failures.
  std::atomic<int>* decoded;
  explicit FakeDecoder(std::atomic<int>* counter) : decoded(counter) {}
  // A false result means the unit gave no picture; true means picture_size and to_rgba describe
  // one.
  Result<bool> decode(std::span<const std::uint8_t> unit, std::int64_t) override {
    ++*decoded;
    if (!unit.empty() && unit.back() == UNDECODABLE) return fail("undecodable");
    return unit.empty() || unit.back() != NO_PICTURE;
  }
  std::pair<std::uint32_t, std::uint32_t> picture_size() const override { return {64, 32}; }
  // Each shift step halves the 64 x 32 picture, never below 1: shift 2 gives 16 x 8 and shift 7
  // gives 1 x 1. Every byte is 255.
  std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t shift, PixelBuffer& out) const override {
    std::uint32_t w = std::max(1u, 64u >> shift), h = std::max(1u, 32u >> shift);
    out.assign(std::size_t{w} * h * 4, 255);
    return {w, h};
  }
};

// The installed new_decoder counts how many decoders the session makes and gives each one the
// shared decoded counter.
class VideoSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    config.media.new_decoder = [this]() -> Result<std::unique_ptr<media::VideoDecoder>> {
      ++decoders;
      return std::make_unique<FakeDecoder>(&decoded);
    };
  }
  // Sends the picture `times` times with the same marker and time stamps 0, 1, and so on.
  void send_video(Phone& phone, std::uint8_t marker, int times = 1) {
    for (int i = 0; i < times; ++i) phone.send({link::Message::Video{std::uint64_t(i), picture(marker)}});
  }
  std::atomic<int> decoders{0};
  std::atomic<int> decoded{0};
};

// Preview shift 2 scales the published image to 16 x 8, while width and height keep the decoder's
// 64 x 32. A NO_PICTURE unit is decoded but leaves the frame as it was.
TEST_F(VideoSessionTest, DecodedPicturesArePublishedAtThePreviewSize) {
  Phone phone = show("Anna");
  state->preview_shift.store(2);
  send_video(phone, 0x65, 2);
  ASSERT_TRUE(
      eventually([&] { return decoded.load() == 2 && state->frame.with([](auto& f) { return f.has_value(); }); }));
  auto frame = *state->frame.get();
  EXPECT_EQ(frame.width, 64u);
  EXPECT_EQ(frame.height, 32u);
  EXPECT_EQ(frame.image_width, 16u);
  EXPECT_EQ(frame.image_height, 8u);
  EXPECT_EQ(frame.rgba.size(), 16u * 8 * 4);

  send_video(phone, NO_PICTURE);  // nothing changes
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_EQ(decoded.load(), 3);
}

// Each picture's bytes are its number (1, 2, ...); the first decode waits at a gate until the
// test opens it, so that the messages sent meanwhile are all waiting when it returns.
struct NumberingDecoder : media::VideoDecoder {
  // References into the fixture, so the counter and the gate outlive each decoder.
  std::atomic<int>& decoded;
  std::atomic<bool>& gate_open;
  explicit NumberingDecoder(std::atomic<int>& d, std::atomic<bool>& g) : decoded(d), gate_open(g) {}
  // Spins until the test opens the gate. The count after the increment becomes the value of every
  // byte that to_rgba writes.
  Result<bool> decode(std::span<const std::uint8_t>, std::int64_t) override {
    while (!gate_open) std::this_thread::sleep_for(1ms);
    ++decoded;
    return true;
  }
  std::pair<std::uint32_t, std::uint32_t> picture_size() const override { return {8, 8}; }
  std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t, PixelBuffer& out) const override {
    out.assign(8 * 8 * 4, static_cast<std::uint8_t>(decoded.load()));
    return {8, 8};
  }
};

// gate_open starts true, so only a test that closes it holds back the first decode.
class NumberedSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    config.media.new_decoder = [this]() -> Result<std::unique_ptr<media::VideoDecoder>> {
      return std::make_unique<NumberingDecoder>(decoded, gate_open);
    };
  }
  void send_video(Phone& phone, std::uint64_t time) { phone.send({link::Message::Video{time, picture(0x65)}}); }
  std::optional<program::PreviewFrame> frame() { return state->frame.get(); }
  std::atomic<int> decoded{0};
  std::atomic<bool> gate_open{true};
};

// All 31 pictures are decoded in order, but only the newest of the backlog is converted and
// published. So the frame's bytes read 31 while its seq stays small.
TEST_F(NumberedSessionTest, OfTheMessagesAlreadyWaitingEachIsDecodedButOnlyTheNewestIsShown) {
  gate_open = false;
  Phone phone = show("Anna");
  send_video(phone, 0);
  std::this_thread::sleep_for(100ms);  // the first message is read and held at the gate
  for (std::uint64_t t = 1; t <= 30; ++t) send_video(phone, t);
  phone.send({link::Message::KeepAlive{}});
  std::this_thread::sleep_for(100ms);
  gate_open = true;
  ASSERT_TRUE(eventually([&] { return decoded.load() == 31 && frame() && frame()->rgba[0] == 31; }));
  // The first, then the newest of the backlog (another only if the machine stalls 100 ms).
  EXPECT_LT(frame()->seq, 5u) << "pictures that were already outdated were converted and published";
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
}

// Each newly published frame must use pixel memory that no held frame shares. The held first frame
// stays all ones, and the frames kept at t = 4, 8 and 12 keep 5, 9 and 13.
TEST_F(NumberedSessionTest, APictureHeldByTheWindowOrAScreenshotIsNeverRewritten) {
  Phone phone = show("Anna");
  send_video(phone, 0);
  ASSERT_TRUE(eventually([&] { return frame().has_value(); }));
  std::optional<program::PreviewFrame> held = frame();  // as the window holds it during an upload
  ASSERT_EQ(held->rgba[0], 1);
  std::vector<SharedPixels> later;
  for (std::uint64_t t = 1; t <= 12; ++t) {
    send_video(phone, t);
    ASSERT_TRUE(eventually([&] { return frame() && frame()->seq == t + 1; }));
    auto now = frame();
    EXPECT_FALSE(now->rgba.shares_memory_with(held->rgba)) << t;
    EXPECT_EQ(now->rgba[0], t + 1);
    if (t % 4 == 0) later.push_back(now->rgba);  // a few more readers that keep theirs
  }
  for (std::size_t i = 0; i < held->rgba.size(); ++i) ASSERT_EQ(held->rgba[i], 1) << "byte " << i;
  for (std::size_t k = 0; k < later.size(); ++k)
    for (std::size_t i = 0; i < later[k].size(); ++i) ASSERT_EQ(later[k][i], 4 * (k + 1) + 1) << "byte " << i;
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
}

// Decode failures keep the session and its decoder until six come in a row. Five fail, one success
// resets the run, five more fail, and the sixth ends the session with the decoder's message and a
// Lost notice.
TEST_F(VideoSessionTest, FiveDecodeFailuresInARowAreForgivenTheSixthEndsTheSession) {
  Phone phone = show("Anna");
  send_video(phone, UNDECODABLE, 5);
  send_video(phone, 0x65);
  send_video(phone, UNDECODABLE, 5);
  phone.send({link::Message::KeepAlive{}});
  ASSERT_TRUE(eventually([&] { return decoded.load() == 11; }));
  EXPECT_TRUE(program::phone_connected(*state));
  EXPECT_EQ(decoders.load(), 1) << "a failure keeps the decoder and what it holds";
  send_video(phone, UNDECODABLE);
  auto ended = result_of_last();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "undecodable");
  EXPECT_EQ(notice(), (program::Notice{program::Notice::Kind::Lost, "Anna"}));
  EXPECT_EQ(count_lines("decode: undecodable"), 5) << "five lines of one kind from a phone in a minute, the rest summed up later";
}

// The orientation is sent before the picture, so the turn is known when the shift is chosen from
// the room.
TEST_F(VideoSessionTest, BeforeTheWindowHasShownAPictureTheShiftComesFromItsRoom) {
  struct Case {
    std::uint64_t room;
    std::uint8_t turn;
    std::uint32_t image_width;  // of the decoder's 64 x 32
  };
  const Case cases[] = {
      {program::preview_room(20, 40), 0, 32},  // 20 / 64 pixels per decoded pixel: shift 1
      {program::preview_room(20, 40), 1, 64},  // turned: 20 / 32, full size
      {program::preview_room(8, 8), 0, 8},     // shift 3
      {0, 0, 64},                              // no window yet
  };
  for (const auto& c : cases) {
    state->preview_room.store(c.room);
    Phone phone = show("Anna");
    phone.send({link::Message::Orientation{c.turn}});
    send_video(phone, 0x65);
    ASSERT_TRUE(eventually([&] { return state->frame.with([](auto& f) { return f.has_value(); }); }));
    EXPECT_EQ(state->frame.get()->image_width, c.image_width) << int{c.turn};
    phone.send({link::Message::End{}});
    EXPECT_TRUE(result_of_last());
  }
  // Once the window has stored a shift, that one holds.
  state->preview_shift.store(2);
  Phone phone = show("Anna");
  send_video(phone, 0x65);
  ASSERT_TRUE(eventually([&] { return state->frame.with([](auto& f) { return f.has_value(); }); }));
  // Shift 2 halves the width twice, from 64 to 16.
  EXPECT_EQ(state->frame.get()->image_width, 16u);
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
}

// The screenshot hook counts its calls, then passes them to screenshot_step. A request left
// pending before the session is served by the first decode that yields a picture, which the
// NO_PICTURE decode is not. The PNG lands under the requested folder at the decoder's full size,
// turned by orientation 1.
TEST_F(VideoSessionTest, AScreenshotRequestWaitsForADecodedPictureAndSavesItAtFullSize) {
  std::atomic<int> steps{0};
  config.media.screenshot = [&](const program::SharedStateHandle& shared, const std::function<RgbaImage()>& picture) {
    ++steps;
    program::screenshot_step(shared, picture);
  };
  std::filesystem::path shots = dir_ / "shots";
  state->screenshot_request.set(shots);  // left pending from before the session
  state->preview_shift.store(1);
  Phone phone = show("Anna");
  phone.send({link::Message::Orientation{1}});
  send_video(phone, NO_PICTURE);
  send_video(phone, 0x65);
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_EQ(steps.load(), 1) << "only a decode that yielded a picture takes a screenshot";
  EXPECT_FALSE(state->screenshot_request.get());
  ASSERT_TRUE(program::wait_for_screenshots(*state, 20s));
  auto saved = state->save_status.get();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->kind, program::SaveStatus::Kind::ScreenshotSaved) << saved->error;
  EXPECT_EQ(saved->path.parent_path(), shots);
  auto png = os::read_file(saved->path);
  ASSERT_TRUE(png);
  auto picture = media::decode_png(*png);
  ASSERT_TRUE(picture);
  // The decoder's 64 x 32 at full size despite the preview's shift, turned a quarter.
  EXPECT_EQ(picture->width, 32u);
  EXPECT_EQ(picture->height, 64u);
}

// The record hook checks that it runs before each decode. Parameter sets sent in a message of
// their own are held, then recorded joined to the key frame that follows, under its time stamp 11.
// The P slice is recorded as it came, with time 12.
TEST_F(VideoSessionTest, TheRecordingStepSeesEveryAccessUnitBeforeItIsDecoded) {
  std::vector<std::pair<Bytes, std::uint64_t>> seen;
  config.media.record = [&](program::SharedState& shared, std::span<const std::uint8_t> unit, std::uint64_t time) {
    EXPECT_EQ(&shared, state.get());
    EXPECT_EQ(decoded.load(), static_cast<int>(seen.size())) << "recording comes before decoding";
    seen.emplace_back(Bytes(unit.begin(), unit.end()), time);
  };
  const Bytes sets = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0xd9, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
  Phone phone = show("Anna");
  phone.send({link::Message::Video{10, sets}});  // joins the key frame after it
  phone.send({link::Message::Video{11, picture(0x65)}});
  ASSERT_TRUE(eventually([&] { return decoded.load() == 1; }));
  const Bytes p_slice = {0, 0, 0, 1, 0x41, 0x9a, 0x41};
  phone.send({link::Message::Video{12, p_slice}});
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
  ASSERT_EQ(seen.size(), 2u);
  Bytes key_frame = sets;
  key_frame.insert(key_frame.end(), {0, 0, 0, 1, 0x65, 0x88, 0x65});
  EXPECT_EQ(seen[0], std::pair(key_frame, std::uint64_t{11}));
  EXPECT_EQ(seen[1], std::pair(p_slice, std::uint64_t{12}));
}

// The second message is another slice of the same key frame, so the first proves cut short. The
// session makes a second decoder and decodes the joined key frame again. The key frame is still
// recorded only once, as first received, followed by the P slice.
TEST_F(VideoSessionTest, AKeyFrameFoundCutShortIsDecodedAfreshButRecordedOnce) {
  std::vector<Bytes> seen;
  config.media.record = [&](program::SharedState&, std::span<const std::uint8_t> unit, std::uint64_t) {
    seen.emplace_back(unit.begin(), unit.end());
  };
  Phone phone = show("Anna");
  phone.send({link::Message::Video{0, picture(0x65)}});
  // The key frame's lower slice (first_mb_in_slice 8) in a message of its own.
  phone.send({link::Message::Video{0, {0, 0, 0, 1, 0x65, 0x12, 0x34}}});
  phone.send({link::Message::Video{1, {0, 0, 0, 1, 0x41, 0x9a, 0x02}}});
  phone.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
  EXPECT_EQ(decoders.load(), 2);
  EXPECT_EQ(decoded.load(), 3) << "the cut key frame, the whole one, the next picture";
  EXPECT_EQ(seen, (std::vector<Bytes>{picture(0x65), {0, 0, 0, 1, 0x41, 0x9a, 0x02}}));
}

// The first decode blocks until the takeover is done, while a second video frame already waits in
// the old session's read buffer. Once released, that session ends without decoding it, so decoded
// stays 1.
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
  config.media.new_decoder = [&]() -> Result<std::unique_ptr<media::VideoDecoder>> {
    return std::make_unique<HoldingDecoder>(&decoded, released, &holding);
  };
  Phone first = show("Anna");
  // Two video messages in one write: the second waits in the session's read buffer.
  Bytes two = {1, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0x65, 0x88, 0x65,
               1, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0x65, 0x88, 0x65};
  first.send_bytes(two);
  // The takeover comes while the first picture is being decoded, however slow the machine.
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  Phone second = connect();
  second.hello("Ben", "1234");
  EXPECT_EQ(second.reply(), 0);
  release.set_value();
  EXPECT_TRUE(running[0].get());
  EXPECT_EQ(decoded.load(), 1);
  second.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
}

// The older phone's decoder holds its picture until the newer session has published its 48 x 16
// frame. Once released, the older picture is dropped, so the frame stays 48 wide with seq 1 under
// Ben.
TEST_F(SessionTest, APictureDecodedAfterATakeoverIsDroppedNotShownUnderTheNewerName) {
  std::atomic<int> decoded{0};
  std::atomic<bool> holding{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The older phone's pictures are 64 x 32, the newer phone's 48 x 16.
  struct HeldDecoder : FakeDecoder {
    std::shared_future<void> released;
    std::atomic<bool>* holding;
    HeldDecoder(std::atomic<int>* counter, std::shared_future<void> gate, std::atomic<bool>* flag)
        : FakeDecoder(counter), released(gate), holding(flag) {}
    Result<bool> decode(std::span<const std::uint8_t> unit, std::int64_t time) override {
      holding->store(true);
      released.wait();
      return FakeDecoder::decode(unit, time);
    }
  };
  struct SmallDecoder : FakeDecoder {
    using FakeDecoder::FakeDecoder;
    std::pair<std::uint32_t, std::uint32_t> picture_size() const override { return {48, 16}; }
    std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t, PixelBuffer& out) const override {
      out.assign(48 * 16 * 4, 7);
      return {48, 16};
    }
  };
  std::atomic<int> made{0};
  config.media.new_decoder = [&]() -> Result<std::unique_ptr<media::VideoDecoder>> {
    // The first decoder made serves the first session; every later one is a SmallDecoder.
    if (made++ == 0) return std::make_unique<HeldDecoder>(&decoded, released, &holding);
    return std::make_unique<SmallDecoder>(&decoded);
  };
  Phone first = show("Anna");
  first.send({link::Message::Video{1, picture(0x65)}});
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  Phone second = show("Ben");
  second.send({link::Message::Video{1, picture(0x65)}});
  ASSERT_TRUE(eventually([&] { return state->frame.with([](auto& f) { return f.has_value(); }); }));

  release.set_value();  // the older phone's picture comes out only now
  EXPECT_TRUE(running[0].get());
  auto frame = state->frame.get();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 48u) << "the older phone's picture replaced the newer one's";
  EXPECT_EQ(frame->seq, 1u);
  EXPECT_EQ(state->device_name.get(), "Ben");
  second.send({link::Message::End{}});
  EXPECT_TRUE(result_of_last());
}

}  // namespace
}  // namespace orvelle::testing
