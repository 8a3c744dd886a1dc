// The wall clock, for records a user reads.
#pragma once

#include <string>

namespace ver4 {

// The local date and time now, as "2026-12-20 08:45:12".
std::string LocalTimeText();

// The local date and time now with its offset from UTC, as ISO 8601 has it:
// "2026-12-20T08:45:12+09:00".
std::string LocalTimeStamp();

}  // namespace ver4
