/*
 * Checks how choose_mode turns an argument list into one of three modes held in a variant, and
 * whether a windowed launch starts with its window shown.
 */
#include "launch.h"

#include <gtest/gtest.h>

namespace orvelle::main {
namespace {

// Only the first argument picks a mode, and only on an exact match. --make-icons takes its folder
// from the second argument, defaults to icons and ignores the rest. send-test keeps the whole
// list, its own name included.
TEST(ChooseMode, DispatchesOnTheFirstArgument) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(std::get<MakeIconsMode>(choose_mode({"--make-icons"})).folder, "icons");
  EXPECT_EQ(std::get<MakeIconsMode>(choose_mode({"--make-icons", "out", "extra"})).folder, "out");
  EXPECT_EQ(std::get<SendTestMode>(choose_mode({"send-test", "127.0.0.1", "1234"})).args,
            (Args{"send-test", "127.0.0.1", "1234"}));
  for (Args args : {Args{}, Args{"Send-Test"}, Args{"--MAKE-ICONS"}, Args{"--tray", "send-test"},
                    Args{"whatever"}})
    EXPECT_TRUE(std::holds_alternative<WindowedMode>(choose_mode(args))) << args.size();
}

TEST(ChooseMode, WindowedLaunchValuesAndVisibility) {
  struct Case {
    std::vector<std::string> args;
    bool tray;
    std::optional<std::string> qa_text;
    bool visible;
  };
  // --qa takes the next argument whatever it is, even --tray, and the first --qa wins; a trailing
  // --qa gives no text. The window starts hidden only with --tray and no QA text.
  const Case cases[] = {
      {{}, false, std::nullopt, true},
      {{"--tray"}, true, std::nullopt, false},
      {{"--tray", "--qa", "quit"}, true, "quit", true},
      {{"--tray", "--qa"}, true, std::nullopt, false},
      {{"--qa", "a", "--qa", "b"}, false, "a", true},
      {{"--qa", "--tray"}, true, "--tray", true},
      {{"stray", "--other"}, false, std::nullopt, true},
      {{"--tray", "send-test"}, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto mode = std::get<WindowedMode>(choose_mode(c.args));
    EXPECT_EQ(mode.tray, c.tray);
    EXPECT_EQ(mode.qa_text, c.qa_text);
    EXPECT_EQ(window_starts_visible(mode), c.visible);
  }
}

}  // namespace
}  // namespace orvelle::main
