/*
 * Exercises the wire protocol between phone and PC. read_hello parses the opening handshake from a
 * ByteReader: four magic bytes, a two-byte big-endian length, then a JSON record. read_message
 * parses each later frame (a type byte, a four-byte big-endian length and a payload) into a
 * Message or Closed. write_message, hello_json and send_hello produce those bytes. MemoryReader
 * feeds fixed bytes in chunks and BufferedReader and SocketReader wrap other sources, so the tests
 * check both the values read and how many bytes each call consumes.
 */
#include "orvelle/link/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace orvelle::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the text's bytes as they are, with no terminator added.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Writes the four magic bytes, the text length as two big-endian bytes, then the text. Only the
// low 16 bits of the size are written, so callers must keep the text at 65,535 bytes or fewer.
Bytes handshake(std::string_view hello) {
  Bytes out = {'Q', 'X', 'M', '1', static_cast<std::uint8_t>(hello.size() >> 8), static_cast<std::uint8_t>(hello.size())};
  out.insert(out.end(), hello.begin(), hello.end());
  return out;
}

// The length is passed apart from the payload so a test can announce more bytes than it supplies.
// For example, frame(1, 20, {0,0,0}) announces 20 bytes but carries only 3.
Bytes frame(std::uint8_t type, std::uint32_t length, const Bytes& payload) {
  Bytes out = {type, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// One table row: the Hello text, whether read_hello should accept it, and the record expected when
// it does.
struct HelloCase {
  const char* name;
  std::string text;
  bool valid;
  Hello expected;
};

// The record is either an object with device and code strings and an optional boolean check, or an
// array of two or three such values. A known key may not repeat. Unknown keys and their values are
// skipped, even when they repeat or hold numbers out of range. Only white space may surround the
// record, and strings are kept untrimmed.
TEST(ReadHello, FollowsTheRecordRules) {
  // A value nested 30,000 levels deep under an unknown key, which the table expects to be refused.
  std::string deep = "{\"device\":\"P\",\"code\":\"1\",\"x\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
  const HelloCase cases[] = {
      {"object with unknown keys", R"({"device":"Anna","x":"y","code":"1234","z":{"a":[1,2,{}]}})", true, {"Anna", "1234", false}},
      {"check true", R"({"device":"A","code":"1","check":true})", true, {"A", "1", true}},
      {"device kept untrimmed", R"({"device":" A\n","code":" 12 "})", true, {" A\n", " 12 ", false}},
      {"array of two", R"(["A","1234"])", true, {"A", "1234", false}},
      {"array of three", R"(["A","1234",true])", true, {"A", "1234", true}},
      {"array of one", R"(["A"])", false, {}},
      {"array of four", R"(["A","1",true,1])", false, {}},
      {"check null", R"({"device":"A","code":"1","check":null})", false, {}},
      {"check a string", R"({"device":"A","code":"1","check":"true"})", false, {}},
      {"no code", R"({"device":"A"})", false, {}},
      {"no device", R"({"code":"1"})", false, {}},
      {"code twice", R"({"device":"A","code":"1","code":"2"})", false, {}},
      {"device twice", R"({"device":"A","code":"1","device":"B"})", false, {}},
      {"check twice", R"({"device":"A","code":"1","check":false,"check":false})", false, {}},
      {"unknown key twice", R"({"device":"A","x":1,"code":"1","x":{"y":2}})", true, {"A", "1", false}},
      {"known keys twice inside an unknown value", R"({"device":"A","code":"1","x":{"code":1,"code":2}})", true,
       {"A", "1", false}},
      {"code a number", R"({"device":"A","code":1234})", false, {}},
      {"a number past a double's range under an unknown key", R"({"device":"A","x":1e999999,"code":"1"})", true,
       {"A", "1", false}},
      {"numbers past the range inside an unknown value", R"({"x":[-1e999999,{"y":1E+400}],"device":"A","code":"1"})",
       true, {"A", "1", false}},
      {"code a number past the range", R"({"device":"A","code":1e999999})", false, {}},
      {"such a number inside a string stays text", R"({"device":"1e999999","code":"1"})", true,
       {"1e999999", "1", false}},
      {"trailing CR LF", "{\"device\":\"A\",\"code\":\"1\"}\r\n", true, {"A", "1", false}},
      {"leading white space", " \t{\"device\":\"A\",\"code\":\"1\"}", true, {"A", "1", false}},
      {"trailing other byte", R"({"device":"A","code":"1"}x)", false, {}},
      {"empty", "", false, {}},
      {"white space only", " \r\n", false, {}},
      {"a string", R"("A")", false, {}},
      {"nested thousands deep in an unknown key", deep, false, {}},
  };
  // Each text goes through a full handshake, so read_hello also reads the magic and the length.
  // The record is compared only where the row expects it to parse.
  for (const auto& c : cases) {
    Bytes input = handshake(c.text);
    MemoryReader reader(input);
    auto hello = read_hello(reader);
    EXPECT_EQ(hello.has_value(), c.valid) << c.name;
    if (hello && c.valid) {
      EXPECT_EQ(*hello, c.expected) << c.name;
    }
  }
}

// After a wrong magic the reader stops, and the bytes that follow remain available to the next
// read.
TEST(ReadHello, RefusesAWrongMagicAndShortStreams) {
  Bytes wrong = bytes("GET / HTTP/1.1\r\n\r\n");
  MemoryReader reader(wrong);
  auto hello = read_hello(reader);
  ASSERT_FALSE(hello);
  EXPECT_EQ(hello.error().message(), "not an Orvelle client");
  Bytes rest(6);
  EXPECT_EQ(*reader.read_some(rest), 6u) << "nothing after the magic is read";

  Bytes full = handshake(R"({"device":"A","code":"1"})");
  // Cuts at 0, 3 and 5 bytes end inside the magic or the length field, and a cut at 10 ends inside
  // the text. Every cut gives an EndOfStream error.
  for (std::size_t cut : {0u, 3u, 5u, 10u}) {
    MemoryReader short_reader(std::span<const std::uint8_t>(full).first(cut));
    auto result = read_hello(short_reader);
    ASSERT_FALSE(result) << cut;
    EXPECT_EQ(result.error().kind(), ErrorKind::EndOfStream) << cut;
  }
}

TEST(ReadHello, AcceptsTheLargestHello) {
  std::string text = R"({"device":"A","code":"1","pad":")";
  // The padding brings the text to exactly 65,535 bytes, the most its length field can hold. The 2
  // leaves room for the closing quote and brace.
  text += std::string(65535 - text.size() - 2, 'x') + "\"}";
  ASSERT_EQ(text.size(), 65535u);
  Bytes input = handshake(text);
  // Chunks of 1,000 bytes make read_hello gather the text over many short reads.
  MemoryReader reader(input, 1000);
  auto hello = read_hello(reader);
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_EQ(hello->device, "A");
}

// Row: the frame bytes and the Message that read_message should produce from them.
struct MessageCase {
  const char* name;
  Bytes stream;
  Message expected;
};

// A video payload is an eight-byte big-endian time stamp followed by the access unit, so seven
// bytes or fewer become Unknown. Orientation keeps only its first byte and needs at least one.
// Keep-alive ignores its payload. Types other than 1, 2, 3 and 9 become Unknown with their type.
// In the first row, the stamp bytes end in 01 02, so the time is 0x0102 and the unit is 00 00 01.
TEST(ReadMessage, MapsTypesAndPayloads) {
  const MessageCase cases[] = {
      {"video", frame(1, 11, {0, 0, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 1}), {Message::Video{0x0102, {0, 0, 1}}}},
      {"video with only a time stamp", frame(1, 8, Bytes(8, 0xFF)), {Message::Video{UINT64_MAX, {}}}},
      {"video too short", frame(1, 7, Bytes(7, 0)), {Message::Unknown{1}}},
      {"orientation uses the first byte", frame(2, 3, {7, 1, 2}), {Message::Orientation{7}}},
      {"empty orientation", frame(2, 0, {}), {Message::Unknown{2}}},
      {"keep-alive with a payload", frame(3, 2, {1, 2}), {Message::KeepAlive{}}},
      {"end", frame(9, 0, {}), {Message::End{}}},
      {"type 0", frame(0, 1, {5}), {Message::Unknown{0}}},
      {"type 4", frame(4, 0, {}), {Message::Unknown{4}}},
      {"type 255", frame(255, 3, {1, 2, 3}), {Message::Unknown{255}}},
  };
  for (const auto& c : cases) {
    Bytes stream = c.stream;
    stream.push_back(9);  // a following header must stay unread
    // Reading three bytes at a time forces headers and payloads to be assembled across short
    // reads.
    MemoryReader reader(stream, 3);
    auto got = read_message(reader);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    ASSERT_TRUE(std::holds_alternative<Message>(*got)) << c.name;
    EXPECT_EQ(std::get<Message>(*got), c.expected) << c.name;
    Bytes next(1);
    EXPECT_EQ(*reader.read_some(next), 1u) << c.name;
    EXPECT_EQ(next[0], 9) << c.name;
  }
}

// A stream that ends before or inside the five header bytes reads as Closed. One that ends inside
// a payload is an EndOfStream error; here 20 bytes are announced and 3 are sent.
TEST(ReadMessage, EndsCleanlyOnlyBetweenOrInsideHeaders) {
  Bytes header_cut = {3, 0, 0};
  MemoryReader in_header(header_cut);
  auto closed = read_message(in_header);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(std::holds_alternative<Closed>(*closed));

  MemoryReader empty(std::span<const std::uint8_t>{});
  auto nothing = read_message(empty);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(std::holds_alternative<Closed>(*nothing));

  Bytes payload_cut = frame(1, 20, {0, 0, 0});
  MemoryReader in_payload(payload_cut);
  auto error = read_message(in_payload);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().kind(), ErrorKind::EndOfStream);
}

// MAX_MESSAGE_LEN itself is accepted, even for an unknown type whose payload is read and
// discarded. One byte more is refused from the header alone, and the error names the length:
// 16,777,217.
TEST(ReadMessage, LimitsTheLength) {
  Bytes largest = frame(4, MAX_MESSAGE_LEN, Bytes(MAX_MESSAGE_LEN, 0xAB));
  MemoryReader reader(largest);
  auto got = read_message(reader);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<Message>(*got), (Message{Message::Unknown{4}}));

  Bytes too_large = frame(1, MAX_MESSAGE_LEN + 1, {});
  MemoryReader big(too_large);
  auto refused = read_message(big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "message too large (16777217 bytes)");
}

// Counts what the reader hands out; the payload buffer may not run far ahead of it.
TEST(ReadMessage, ThePayloadBufferGrowsWithTheBytesThatArrive) {
  // Hands out at most 1,000 bytes per call and records the largest buffer it was asked to fill.
  // That shows how far read_message sized its payload buffer before the bytes arrived.
  struct Trickle : ByteReader {
    Bytes bytes;
    std::size_t given = 0;
    std::size_t largest_request = 0;
    Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override {
      largest_request = std::max(largest_request, buffer.size());
      std::size_t n = std::min<std::size_t>({buffer.size(), bytes.size() - given, 1000});
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(given), n, buffer.begin());
      given += n;
      return n;
    }
  };
  Trickle header_only;
  // The header announces MAX_MESSAGE_LEN but only ten bytes follow, so a large request could rest
  // on the length field alone.
  header_only.bytes = frame(1, MAX_MESSAGE_LEN, {0, 0, 0, 0, 0, 0, 0, 7, 1, 2});
  auto cut = read_message(header_only);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), ErrorKind::EndOfStream);
  EXPECT_LE(header_only.largest_request, 64u * 1024) << "a length field alone reserved the memory";

  Trickle whole;
  Bytes payload(300'000, 0x42);
  whole.bytes = frame(4, static_cast<std::uint32_t>(payload.size()), payload);
  auto got = read_message(whole);
  ASSERT_TRUE(got);
  EXPECT_EQ(whole.given, whole.bytes.size());
  // The whole 300,000-byte payload is delivered, yet no request exceeds twice its size, so the
  // buffer grew with the arriving bytes.
  EXPECT_LE(whole.largest_request, 2 * payload.size());
}

// A reader error keeps its ErrorKind, so callers can tell a time-out from a broken stream.
TEST(ReadMessage, PassesReadErrorsOnWithTheirKind) {
  struct TimingOut : ByteReader {
    Result<std::size_t> read_some(std::span<std::uint8_t>) override {
      return fail("receive: timed out", ErrorKind::TimedOut);
    }
  } source;
  auto got = read_message(source);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::TimedOut);
}

// Requests of 1, 5, 63, 64, 200 and 2,667 bytes together read all 3,000. They go through a 64-byte
// buffer over sources that give 1, 7 or 4,096 bytes at a time. Requests smaller than, equal to and
// larger than the buffer must all see the stream in order, with nothing left over.
TEST(BufferedReader, DeliversTheSameBytesInAnyChunking) {
  Bytes stream;
  for (int i = 0; i < 3000; ++i) stream.push_back(static_cast<std::uint8_t>(i * 7));
  for (std::size_t chunk : {1u, 7u, 4096u}) {
    MemoryReader inner(stream, chunk);
    BufferedReader buffered(inner, 64);
    Bytes out(stream.size());
    std::size_t at = 0;
    for (std::size_t want : {1u, 5u, 63u, 64u, 200u, 2667u}) {
      ASSERT_TRUE(buffered.read_exact(std::span(out).subspan(at, want)));
      at += want;
    }
    EXPECT_EQ(out, stream) << chunk;
    Bytes extra(1);
    EXPECT_EQ(*buffered.read_some(extra), 0u);
  }
}

// Uses a real loopback TCP pair. The End frame is five bytes: type 9 and a zero length. Every kind
// of Message then round-trips through read_message, and closing the phone side makes the next read
// Closed.
TEST(WriteMessage, WritesWhatTheReaderReads) {
  auto listener = os::Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  auto phone = os::connect_tcp("127.0.0.1", listener->local_port());
  ASSERT_TRUE(phone);
  auto pc = listener->accept();
  ASSERT_TRUE(pc);

  ASSERT_TRUE(write_message(*phone, {Message::End{}}));
  Bytes end(5);
  ASSERT_TRUE(pc->read_exact(end));
  EXPECT_EQ(end, (Bytes{9, 0, 0, 0, 0}));

  const Message sent[] = {{Message::Video{0x0102030405060708, {0, 0, 0, 1, 0x65}}}, {Message::Orientation{3}},
                          {Message::KeepAlive{}}, {Message::Unknown{42}}, {Message::Video{7, {}}}};
  for (const auto& m : sent) ASSERT_TRUE(write_message(*phone, m));
  phone->close();
  SocketReader reader(*pc);
  for (const auto& m : sent) {
    auto got = read_message(reader);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<Message>(*got), m);
  }
  auto closed = read_message(reader);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(std::holds_alternative<Closed>(*closed));
}

TEST(HelloJson, IsCompactEscapedAndReadBackByTheServer) {
  EXPECT_EQ(hello_json(Hello{"Test sender", "1234"}), R"({"device":"Test sender","code":"1234"})");
  EXPECT_EQ(hello_json(Hello{"Test sender", "a\"b\\c\b\t\n\f\r\x01\x1f\x7f\xc3\xa9"}),
            "{\"device\":\"Test sender\",\"code\":\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"}");
  std::string code = " 12\t\"\\\x02 \xe2\x80\x83";
  auto hello = parse_hello(hello_json(Hello{"Test sender", code}));
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_EQ(hello->device, "Test sender");
  EXPECT_EQ(hello->code, code);
  EXPECT_FALSE(hello->check);
  EXPECT_EQ(hello_json(Hello{"A", "1", true}), R"({"device":"A","code":"1","check":true})");
  EXPECT_EQ(parse_hello(hello_json(Hello{"A", "1", true})), (Hello{"A", "1", true}));
}

// A PC that reads the handshake and answers with one byte.
struct ReplyCase {
  std::uint8_t reply;
  const char* error;  // nullptr: accepted
};

// The fake PC thread reads the six-byte head, then as much text as its length field names. It
// keeps both for comparison and answers with the case's byte. Reply 0 is acceptance and 1 is a
// wrong code; 2 and 255 both read as busy.
TEST(SendHello, WritesMagicLengthAndTextAndReadsTheReply) {
  const ReplyCase cases[] = {{0, nullptr}, {1, "refused: wrong code"}, {2, "refused: busy"}, {255, "refused: busy"}};
  for (const ReplyCase& c : cases) {
    auto listener = os::Listener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    std::vector<std::uint8_t> received;
    // The thread finishes writing received before join returns, so reading it after the join needs
    // no lock.
    std::thread pc([&] {
      auto socket = listener->accept();
      if (!socket) return;
      std::vector<std::uint8_t> head(6);
      if (!socket->read_exact(head)) return;
      std::vector<std::uint8_t> text(std::size_t{head[4]} << 8 | head[5]);
      if (!socket->read_exact(text)) return;
      received = head;
      received.insert(received.end(), text.begin(), text.end());
      (void)socket->write_all(std::span(&c.reply, 1));
    });
    auto phone = os::connect_tcp("127.0.0.1", listener->local_port());
    ASSERT_TRUE(phone);
    auto result = send_hello(*phone, Hello{"Test sender", "1234"});
    pc.join();
    std::string json = R"({"device":"Test sender","code":"1234"})";
    std::vector<std::uint8_t> want = {'Q', 'X', 'M', '1', 0, static_cast<std::uint8_t>(json.size())};
    want.insert(want.end(), json.begin(), json.end());
    EXPECT_EQ(received, want);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    } else {
      EXPECT_TRUE(result);
    }
  }
}

// The PC accepts the connection and drops the socket at once, so send_hello gets no reply byte and
// fails.
TEST(SendHello, PcThatClosesBeforeReplyingIsAnError) {
  auto listener = os::Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  std::thread pc([&] { (void)listener->accept(); });
  auto phone = os::connect_tcp("127.0.0.1", listener->local_port());
  ASSERT_TRUE(phone);
  pc.join();
  EXPECT_FALSE(send_hello(*phone, Hello{"Test sender", "1234"}));
}

}  // namespace
}  // namespace orvelle::link
