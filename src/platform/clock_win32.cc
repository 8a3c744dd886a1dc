/*
 * Formats the fields of GetLocalTime and, for the stamp, an offset worked out from the system's
 * time zone bias.
 */
#include <windows.h>

#include <cstdio>

#include "platform/clock.h"

namespace ver4 {

std::string LocalTimeText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return buf;
}

std::string LocalTimeStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  TIME_ZONE_INFORMATION tz;
  const DWORD zone = GetTimeZoneInformation(&tz);
  long bias = tz.Bias;  // minutes west of UTC
  if (zone == TIME_ZONE_ID_DAYLIGHT) bias += tz.DaylightBias;
  if (zone == TIME_ZONE_ID_STANDARD) bias += tz.StandardBias;
  // The bias counts westward and ISO 8601 eastward, so a bias of -540 gives 540, printed as
  // "+09:00".
  const long east = zone == TIME_ZONE_ID_INVALID ? 0 : -bias;
  // The sign is printed separately, so -210 splits as 3 and 30, giving "-03:30".
  const long minutes = east < 0 ? -east : east;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u%c%02ld:%02ld", t.wYear, t.wMonth,
                t.wDay, t.wHour, t.wMinute, t.wSecond, east < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return buf;
}

}  // namespace ver4
