#pragma once
// Wall-clock time and the local time zone.
#include <cstdint>

namespace orvelle::os {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0 to 60 (a leap second)
};

// Seconds since 1970-01-01 UTC, the fraction dropped.
std::int64_t unix_seconds_now();

// The civil time of `unix_seconds` in the process's time zone (Linux: TZ, else
// /etc/localtime). A time the system cannot convert gives the UTC civil time. Windows: the
// zone's offset in force now (standard or daylight) applies to any time.
LocalTime local_time(std::int64_t unix_seconds);

}  // namespace orvelle::os
