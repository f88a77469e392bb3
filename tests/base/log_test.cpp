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
  Filter filter = parse_filter("loud,orvelle::gui=debug,=info,x=verbose", &rejected);
  EXPECT_EQ(rejected, (std::vector<std::string>{"loud", "=info", "x=verbose"}));
  EXPECT_EQ(filter.level_for("orvelle::gui"), level_enum::debug);
  EXPECT_EQ(filter.level_for("orvelle::server"), level_enum::info);
}

TEST(LogStyle, KnowsTheThreeStyles) {
  EXPECT_EQ(parse_style("auto"), Style::Auto);
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("never"), Style::Never);
  EXPECT_EQ(parse_style("sometimes"), std::nullopt);
}

}  // namespace
}  // namespace orvelle::log
