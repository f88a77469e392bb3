#include "orvelle/os/clock.h"

#include <ctime>

namespace orvelle::os {

std::int64_t unix_seconds_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

LocalTime local_time(std::int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  tm parts{};
  // localtime_r need not look at TZ again by itself; tzset makes a changed TZ count.
  ::tzset();
  if (::localtime_r(&t, &parts) == nullptr && ::gmtime_r(&t, &parts) == nullptr) return LocalTime{};
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

}  // namespace orvelle::os
