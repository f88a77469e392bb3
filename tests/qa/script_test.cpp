// The QA script language: splitting, argument reading and the synthetic input of each command.
#include <gtest/gtest.h>

#include "orvelle/qa/script.h"

namespace orvelle::qa {
namespace {

using namespace orvelle::shell;
using Strings = std::vector<std::string>;

// Newlines and semicolons both separate commands. Each piece is trimmed and empty pieces are
// dropped, and a line whose first non-blank character is "#" is dropped whole, even past its
// semicolons.
TEST(SplitScript, LinesCommentsAndSemicolons) {
  struct Case {
    std::string_view script;
    Strings commands;
  };
  const Case cases[] = {
      {"", {}},
      {"  \n\t\n", {}},
      {"quit", {"quit"}},
      {"fake; turn:1 ;shot:a.png", {"fake", "turn:1", "shot:a.png"}},
      {"fake\r\n\r\n# a comment; not run\r\n  turn:1;;shot:a.png\r\n", {"fake", "turn:1", "shot:a.png"}},
      {"   # indented comment\nquit", {"quit"}},
      {"wait:5 # slow", {"wait:5 # slow"}},  // "#" inside a command is part of it
      {"keys: hi there ", {"keys: hi there"}},
      {"\u3000quit\u00a0", {"quit"}},  // Unicode white space is trimmed too
  };
  for (const auto& c : cases) EXPECT_EQ(split_qa_script(c.script), c.commands) << c.script;
}

TEST(SplitCommand, NameBeforeTheFirstColon) {
  // Only the first colon splits, so a drive letter's colon stays in the argument.
  auto c = split_command("shot:C:/x.png");
  EXPECT_EQ(c.name, "shot");
  EXPECT_EQ(c.arg, "C:/x.png");
  auto bare = split_command("fake");
  EXPECT_EQ(bare.name, "fake");
  EXPECT_EQ(bare.arg, "");
  EXPECT_EQ(split_command("size:").arg, "");
}

TEST(Arguments, NumbersAndCounts) {
  EXPECT_EQ(read_numbers("a,10,20"), (std::vector<float>{10, 20}));
  EXPECT_EQ(read_numbers(" 1.5 , -2 ,+3, x"), (std::vector<float>{1.5f, -2, 3}));
  EXPECT_EQ(read_numbers(""), std::vector<float>{});
  // Each comma piece is trimmed and kept only if the whole piece is a number, so "a" and "10px"
  // drop out and the pieces after them move up.
  EXPECT_EQ(read_numbers("10px,5"), (std::vector<float>{5}));

  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  // read_u32 takes digits with an optional "+" and nothing else: no spaces, no trailing text, no
  // minus, and nothing above 4294967295.
  const Case waits[] = {{"5", 5},      {"+5", 5},           {"0", 0},
                        {"5 # slow", {}}, {" 5", {}},        {"", {}},
                        {"-1", {}},    {"4294967296", {}}, {"4294967295", 4294967295u}};
  for (const auto& c : waits) EXPECT_EQ(read_u32(c.text), c.value) << c.text;
  EXPECT_EQ(read_u8("7"), 7);
  EXPECT_EQ(read_u8("255"), 255);
  EXPECT_EQ(read_u8("256"), std::nullopt);
  EXPECT_EQ(read_u8("abc"), std::nullopt);
}

// Lowercase modifier prefixes may come in any order and may repeat; "Shift" is not one of them, so
// no key is read and the text is kept for the error message.
TEST(KeySpec, PrefixesInAnyOrderAreCaseSensitive) {
  auto spec = read_key_spec("cmd+shift+S");
  EXPECT_EQ(spec.key, Key::S);
  EXPECT_TRUE(spec.modifiers.command);
  EXPECT_TRUE(spec.modifiers.shift);
  EXPECT_FALSE(spec.modifiers.alt);
  EXPECT_TRUE(read_key_spec("alt+alt+F11").modifiers.alt);
  EXPECT_EQ(read_key_spec("alt+alt+F11").key, Key::F11);
  auto wrong = read_key_spec("Shift+S");
  EXPECT_EQ(wrong.key, std::nullopt);
  EXPECT_EQ(wrong.name, "Shift+S");
}

template <class T>
const T& as(const InputEvent& e) {
  // If the type is wrong, the EXPECT records the failure, and std::get then throws
  // bad_variant_access, which gtest reports instead of reading the wrong alternative.
  EXPECT_TRUE(std::holds_alternative<T>(e));
  return std::get<T>(e);
}

TEST(PlanInput, ClickIsAPressBatchThenAReleaseBatch) {
  auto plan = plan_input("click", "100,200");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->batches.size(), 2u);
  ASSERT_EQ(plan->batches[0].size(), 2u);
  EXPECT_EQ(as<PointerMovedEvent>(plan->batches[0][0]).pos, (Vec2{100, 200}));
  auto down = as<PointerButtonEvent>(plan->batches[0][1]);
  EXPECT_TRUE(down.pressed);
  EXPECT_EQ(down.button, PointerButton::Primary);
  auto up = as<PointerButtonEvent>(plan->batches[1][0]);
  EXPECT_FALSE(up.pressed);
  EXPECT_EQ(up.pos, (Vec2{100, 200}));

  EXPECT_EQ(as<PointerButtonEvent>(plan_input("rclick", "1,2")->batches[0][1]).button, PointerButton::Secondary);
  // A double click is two press-and-release pairs, so it makes four batches.
  EXPECT_EQ(plan_input("dblclick", "1,2")->batches.size(), 4u);
  // Missing numbers count as 0.
  EXPECT_EQ(as<PointerMovedEvent>(plan_input("click", "7")->batches[0][0]).pos, (Vec2{7, 0}));
}

TEST(PlanInput, DragMovesInEightEqualSteps) {
  auto plan = plan_input("drag", "0,0,80,40");
  ASSERT_TRUE(plan);
  // Batches 1 to 8 are the eight steps, and batch 9 is the release at the end point.
  ASSERT_EQ(plan->batches.size(), 10u);
  for (int i = 1; i <= 8; ++i)
    EXPECT_EQ(as<PointerMovedEvent>(plan->batches[static_cast<std::size_t>(i)][0]).pos,
              (Vec2{10.f * static_cast<float>(i), 5.f * static_cast<float>(i)}));
  auto up = as<PointerButtonEvent>(plan->batches[9][0]);
  EXPECT_FALSE(up.pressed);
  EXPECT_EQ(up.pos, (Vec2{80, 40}));
}

TEST(PlanInput, ScrollKeyTypingAndMove) {
  auto scroll = plan_input("scroll", "10,10,3");
  ASSERT_EQ(scroll->batches.size(), 1u);
  // Index 1 follows the pointer move to (10,10); the wheel's y delta is the negative of the third
  // piece, counted in lines.
  auto wheel = as<WheelEvent>(scroll->batches[0][1]);
  EXPECT_EQ(wheel.unit, WheelUnit::Line);
  EXPECT_EQ(wheel.delta, (Vec2{0, -3}));
  // dy is the third piece itself: a skipped piece before it does not shift it.
  EXPECT_EQ(as<WheelEvent>(plan_input("scroll", "x,10,3")->batches[0][1]).delta, (Vec2{0, -3}));
  EXPECT_EQ(as<WheelEvent>(plan_input("scroll", "10,10")->batches[0][1]).delta, (Vec2{0, 0}));

  auto key = plan_input("key", "cmd+shift+S");
  ASSERT_EQ(key->batches.size(), 2u);
  EXPECT_TRUE(as<ModifiersEvent>(key->batches[0][0]).modifiers.shift);
  auto down = as<KeyEvent>(key->batches[0][1]);
  EXPECT_EQ(down.key, Key::S);
  EXPECT_TRUE(down.pressed);
  EXPECT_FALSE(down.repeat);
  EXPECT_TRUE(down.modifiers.command);
  EXPECT_FALSE(as<KeyEvent>(key->batches[1][0]).pressed);
  // The release batch ends by resetting all modifiers, so none stay held after the key.
  EXPECT_EQ(as<ModifiersEvent>(key->batches[1][1]).modifiers, Modifiers{});
  EXPECT_FALSE(plan_input("key", "Shift+S"));

  auto keys = plan_input("keys", " hello ");
  // Typing and moves go to pending instead of batches, and the text keeps its spaces untrimmed.
  EXPECT_TRUE(keys->batches.empty());
  EXPECT_EQ(as<TextEvent>(keys->pending[0]).text, " hello ");
  EXPECT_EQ(as<PointerMovedEvent>(plan_input("move", "3,4")->pending[0]).pos, (Vec2{3, 4}));
  // Commands that make no input, such as fake, give no plan.
  EXPECT_FALSE(plan_input("fake", ""));
}

}  // namespace
}  // namespace orvelle::qa
