#include "orvelle/json.h"

#include <gtest/gtest.h>

namespace orvelle::json {
namespace {

TEST(ParseStrict, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"a": 1})", true},
      {" \t\r\n{} \n", true},
      {R"({"a": 1, "a": 2})", false},                  // repeated key
      {R"({"a": 1, "\u0061": 2})", false},              // repeated after unescaping
      {R"({"x": {"a": 1}, "y": {"a": 1}})", true},      // the same key in two objects
      {"\xEF\xBB\xBF{}", false},                          // byte-order mark
      {"{} {}", false},                                   // a second value
      {"{}x", false},                                     // stray text
      {"", false},
      {R"({"a": "\xff"})", false},                        // not UTF-8
      {std::string(128, '[') + std::string(128, ']'), true},
      {std::string(129, '[') + std::string(129, ']'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text).has_value(), c.valid) << c.text.substr(0, 40);
}

TEST(ParseStrict, DeepNestingIsAnErrorNotACrash) {
  std::string deep = R"({"skip": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_FALSE(parse_strict(deep).has_value());
  std::string unbalanced(1'000'000, '{');
  EXPECT_FALSE(parse_strict(unbalanced).has_value());
}

TEST(ParseStrict, ErrorsQuoteTheInputOnlyShortAndEscaped) {
  const std::string cases[] = {
      "{\"device\":\"" + std::string(65'000, 'a'),                 // a string that never ends
      "{\"k\x1b[2J\x07\":1,\"k\x1b[2J\x07\":2}",                       // a repeated key with ESC and BEL
      "{\"" + std::string(5'000, 'k') + "\":1,\"" + std::string(5'000, 'k') + "\":2}",
      "[tru\x1b" + std::string(10'000, 'e'),
  };
  for (const auto& text : cases) {
    auto parsed = parse_strict(text);
    ASSERT_FALSE(parsed) << text.substr(0, 40);
    const std::string& message = parsed.error().message();
    EXPECT_LE(message.size(), 300u) << message.substr(0, 200);
    for (char c : message) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << message;
  }
}

// A record that skips unknown keys: only its known keys must be unique, at their own level,
// and what a known key holds is read strictly.
TEST(ParseStrict, OnlyKnownKeysMustBeUnique) {
  static constexpr KnownKey INNER[] = {{"seen"}};
  static constexpr KnownKey KEYS[] = {{"a"}, {"update", INNER}};
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", false},
      {R"({"a": 1, "b": 2, "b": {"a": 3, "a": 4}})", true},       // unknown, with repeats inside
      {R"({"b": [{"x": 1, "x": 2}], "b": 0})", true},
      {R"({"a": {"x": 1, "x": 2}})", false},                      // inside a known key: strict
      {R"({"a": [{"x": 1, "x": 2}]})", false},
      {R"({"update": {"seen": 1, "seen": 2}})", false},
      {R"({"update": {"later": 1, "later": {"y": 1, "y": 2}}})", true},
      {R"({"update": {"seen": {"x": 1, "x": 2}}})", false},
      {R"({"b": {"update": {"seen": 1, "seen": 2}}})", true},     // known only where it is read
      {R"([{"a": 1, "a": 2}])", false},                           // an array at the top is read strictly
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text, KEYS).has_value(), c.valid) << c.text;
  auto value = parse_strict(R"({"a": 1, "b": 2, "b": {"a": 3, "a": 4}})", KEYS);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["b"]["a"], 4) << "the later value replaces the earlier one";
  EXPECT_FALSE(parse_strict(R"({"b": 1, "b": 2})")) << "without the list every key is unique";
}

TEST(ObjectReader, ChecksExactTypes) {
  auto value = parse_strict(R"({"n": 5, "neg": -1, "frac": 1.5, "exp": 1e3, "big": 18446744073709551616,
                                "max": 18446744073709551615, "s": "x", "null": null, "b": true})");
  ASSERT_TRUE(value);
  auto reader = ObjectReader::of(*value);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->unsigned_integer("n", 0).value(), 5u);
  EXPECT_EQ(reader->unsigned_integer("max", 0).value(), 18446744073709551615ull);
  EXPECT_EQ(reader->unsigned_integer("missing", 7).value(), 7u);
  for (auto key : {"neg", "frac", "exp", "big", "s", "null"}) EXPECT_FALSE(reader->unsigned_integer(key, 0)) << key;
  EXPECT_EQ(reader->string("null", true).value(), std::nullopt);
  EXPECT_FALSE(reader->string("null", false));
  EXPECT_FALSE(reader->string("n", true));
  EXPECT_FALSE(reader->boolean("null", false));
  EXPECT_TRUE(reader->boolean("b", false).value());
  EXPECT_FALSE(ObjectReader::of(Value::array()));
}

}  // namespace
}  // namespace orvelle::json
