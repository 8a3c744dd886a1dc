/*
 * Formats the fields GetLocalTime fills in, leaving out the milliseconds.
 */
#include <windows.h>

#include <cstdio>

#include "platform/clock.h"

namespace ver4 {

std::string LocalTimeText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  // Zero padding keeps columns aligned: 8:5:9 becomes 08:05:09.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return buf;
}

}  // namespace ver4
