/*
 * Takes the current time, breaks it into local fields and formats them with strftime; both
 * functions return an empty string when localtime_r fails.
 */
#include <time.h>

#include <ctime>

#include "platform/clock.h"

namespace ver4 {

std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return "";
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buf, n);
}

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return "";
  char buf[40];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime gives the offset as +0900.
  if (n < 5) return std::string(buf, n);
  // Puts the colon before the last two digits: for "2026-12-20T08:45:12+0900", n is 24 and "+0900"
  // becomes "+09:00".
  return std::string(buf, n - 2) + ":" + std::string(buf + n - 2, 2);
}

}  // namespace ver4
