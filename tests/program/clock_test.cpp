// Run once per time zone by ctest, with TZ set (see tests/saving.cmake).
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "orvelle/media/unique_file.h"

namespace orvelle::program {
namespace {

struct Case {
  const char* zone;
  std::int64_t unix_seconds;
  const char* text;
};

const Case CASES[] = {
    {"UTC0", 1835481599, "2028-02-29 23.59.59"},
    {"UTC0", 1830297599, "2027-12-31 23.59.59"},
    {"UTC0", -3600, "1969-12-31 23.00.00"},
    // Central Europe: one hour ahead in winter, two in summer.
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1768478400, "2026-01-15 13.00.00"},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1784116800, "2026-07-15 14.00.00"},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1835481599, "2028-03-01 00.59.59"},
    // Behind UTC by a fraction of an hour.
    {"<-0330>3:30", 1768478400, "2026-01-15 08.30.00"},
};

TEST(LocalTimestamp, FollowsTheTimeZone) {
  const char* zone = std::getenv("TZ");
  if (!zone) GTEST_SKIP() << "run by ctest with TZ set";
  int checked = 0;
  for (const auto& c : CASES) {
    if (std::string(c.zone) != zone) continue;
    EXPECT_EQ(media::local_timestamp_at(c.unix_seconds), c.text) << c.unix_seconds;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no case for TZ=" << zone;
  std::string now = media::local_timestamp();
  EXPECT_EQ(now.size(), 19u);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[13], '.');
}

}  // namespace
}  // namespace orvelle::program
