/*
 * Checks three parts of logging: parse_filter turns a comma-separated spec into a Filter that
 * gives the level for a target name, Throttle decides per key and per time window whether a line
 * is written and reports what it held back, and parse_style reads the output style word. Every
 * time is a made-up time point, so no real clock is involved.
 */
#include "orvelle/log.h"

#include <gtest/gtest.h>

namespace orvelle::log {
namespace {

using spdlog::level::level_enum;

TEST(LogFilter, ChoosesTheMostSpecificTarget) {
  struct Case {
    const char* filter;
    const char* target;
    level_enum level;
  };
  // A bare level sets the default, which is info when none is given. A target item covers that
  // name and the names under it after "::", and the longest matching target wins. Spaces around
  // items and around "=" are ignored.
  const Case cases[] = {
      {"", "orvelle::server", level_enum::info},
      {"debug", "orvelle::server", level_enum::debug},
      {"orvelle=warn", "orvelle::server", level_enum::warn},
      {"orvelle=warn", "orvelle_other", level_enum::info},  // a prefix of the name is not a parent
      {"orvelle=warn,orvelle::server=trace", "orvelle::server", level_enum::trace},
      {"orvelle=warn,orvelle::server=trace", "orvelle::gui", level_enum::warn},
      {"error, orvelle::gui = debug", "orvelle::gui", level_enum::debug},
      {"error, orvelle::gui = debug", "orvelle::tray", level_enum::err},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_filter(c.filter).level_for(c.target), c.level) << c.filter;
}

TEST(LogFilter, ReportsMalformedItemsAndKeepsTheRest) {
  std::vector<std::string> rejected;
  // "loud" and "verbose" are not levels and "=info" has no target. Each rejected item is reported
  // in order, and the items that remain still apply.
  Filter filter = parse_filter("loud,orvelle::gui=debug,=info,x=verbose", &rejected);
  EXPECT_EQ(rejected, (std::vector<std::string>{"loud", "=info", "x=verbose"}));
  EXPECT_EQ(filter.level_for("orvelle::gui"), level_enum::debug);
  EXPECT_EQ(filter.level_for("orvelle::server"), level_enum::info);
}

TEST(LogThrottle, LetsAFewLinesOfAKeyThroughAndSumsUpTheRest) {
  using namespace std::chrono_literals;
  // Going by the expectations below, this allows two lines per key, three in all, a 60 s window
  // and a table of two keys.
  Throttle throttle("connection errors", Throttle::Limits{2, 3, 60s, 2});
  Throttle::Clock::time_point t0{};
  std::vector<bool> passed;
  for (const char* key : {"a", "a", "a", "b", "b", "c", "a"}) passed.push_back(throttle.admit(key, t0 + 1s).pass);
  // Two of "a", one of "b" before the total of three; "c" is past the table of two keys.
  EXPECT_EQ(passed, (std::vector<bool>{true, true, false, true, false, false, false}));

  Throttle::Verdict later = throttle.admit("b", t0 + 62s);
  EXPECT_TRUE(later.pass) << "a new window";
  // The third and seventh "a", the second "b", and the "c" that had no row in the key table were
  // held back.
  EXPECT_EQ(later.summaries, (std::vector<std::string>{"and 2 more connection errors from a",
                                                       "and 1 more connection errors from b",
                                                       "and 1 more connection errors from other addresses"}));
  EXPECT_TRUE(throttle.admit("b", t0 + 63s).summaries.empty()) << "a window's summary comes once";
  EXPECT_TRUE(throttle.admit("c", t0 + 200s).summaries.empty()) << "nothing was held back";
}

TEST(LogThrottle, BoundsTheLinesOfAFloodFromManyKeys) {
  using namespace std::chrono_literals;
  Throttle throttle("connection errors");
  Throttle::Clock::time_point t0{};
  std::size_t lines = 0;
  // 100,000 lines from 1,000 keys over three minutes.
  for (int i = 0; i < 100'000; ++i) {
    // The i-th call comes at 1.8 i ms, so the last one falls just under 180 s.
    auto verdict = throttle.admit(std::to_string(i % 1000), t0 + std::chrono::milliseconds(i * 18 / 10));
    lines += verdict.summaries.size() + (verdict.pass ? 1 : 0);
  }
  Throttle::Limits limits;
  // Each window passes at most the total, plus one summary per key and one for other addresses.
  EXPECT_LE(lines, 4 * (limits.total + limits.keys + 1)) << "three windows and the start of a fourth";
}

TEST(LogStyle, KnowsTheThreeStyles) {
  EXPECT_EQ(parse_style("auto"), Style::Auto);
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("never"), Style::Never);
  EXPECT_EQ(parse_style("sometimes"), std::nullopt);
}

}  // namespace
}  // namespace orvelle::log
