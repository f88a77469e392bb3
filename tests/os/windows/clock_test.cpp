// Run by ctest once per time zone, with TZ set for Wine and the zone's name in
// ORVELLE_TEST_ZONE (see tests/windows/sys.cmake). The zones keep one offset all year.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "orvelle/os/clock.h"

namespace orvelle::os {
namespace {

struct Case {
  const char* zone;
  std::int64_t unix_seconds;
  LocalTime expected;
};

const Case CASES[] = {
    {"utc", 1835481599, {2028, 2, 29, 23, 59, 59}},
    {"utc", 1830297599, {2027, 12, 31, 23, 59, 59}},
    {"utc", -3600, {1969, 12, 31, 23, 0, 0}},
    {"utc", 951782400, {2000, 2, 29, 0, 0, 0}},
    // Ahead of UTC by five and a half hours.
    {"india", 1835481599, {2028, 3, 1, 5, 29, 59}},
    {"india", 1768478400, {2026, 1, 15, 17, 30, 0}},
    // Behind UTC by three and a half hours.
    {"minus0330", 1768478400, {2026, 1, 15, 8, 30, 0}},
    {"minus0330", 1830309000, {2027, 12, 31, 23, 40, 0}},
};

bool same(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

std::string text(const LocalTime& t) {
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return out;
}

TEST(ClockWindows, LocalTimeFollowsTheZone) {
  const char* zone = std::getenv("ORVELLE_TEST_ZONE");
  if (!zone) GTEST_SKIP() << "run by ctest with a time zone";
  int checked = 0;
  for (const auto& c : CASES) {
    if (std::string(c.zone) != zone) continue;
    LocalTime got = local_time(c.unix_seconds);
    EXPECT_TRUE(same(got, c.expected)) << c.unix_seconds << ": " << text(got) << " instead of " << text(c.expected);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no case for " << zone;
}

TEST(ClockWindows, NowIsTheSystemClock) {
  auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::int64_t now = unix_seconds_now();
  auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  EXPECT_GE(now, before.count() - 1);
  EXPECT_LE(now, after.count() + 1);
  EXPECT_GT(now, 1767225600) << "after 2026-01-01";
}

}  // namespace
}  // namespace orvelle::os
