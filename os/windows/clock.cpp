#include "orvelle/os/clock.h"

#include "sys_support.h"

namespace orvelle::os {

namespace {

constexpr std::int64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

using SystemTimeFn = void(WINAPI*)(FILETIME*);

// The precise clock exists from Windows 8 on; looked up at run time so that the program
// still starts on Windows 7, which has only the coarse one.
SystemTimeFn system_time_function() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto precise = kernel ? reinterpret_cast<SystemTimeFn>(reinterpret_cast<void*>(
                              ::GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")))
                        : nullptr;
  return precise ? precise : &::GetSystemTimeAsFileTime;
}

}  // namespace

std::int64_t unix_seconds_now() {
  static const SystemTimeFn system_time = system_time_function();
  FILETIME ft{};
  system_time(&ft);
  std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  if (ticks < UNIX_EPOCH_AS_FILETIME) return 0;
  return (ticks - UNIX_EPOCH_AS_FILETIME) / TICKS_PER_SECOND;
}

LocalTime local_time(std::int64_t unix_seconds) {
  // The offset in force now (standard or daylight) applies to the given time.
  TIME_ZONE_INFORMATION zone{};
  DWORD which = ::GetTimeZoneInformation(&zone);
  std::int64_t bias = zone.Bias;
  if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  else if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  else if (which == TIME_ZONE_ID_INVALID) bias = 0;
  std::int64_t local = unix_seconds - bias * 60;

  std::int64_t days = floor_div(local, 86400);
  std::int64_t s = local - days * 86400;
  // Civil date from a day count, in 400-year eras.
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return LocalTime{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), static_cast<int>(s / 3600),
                   static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
}

}  // namespace orvelle::os
