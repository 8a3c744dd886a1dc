// The wall clock, for records a user reads.
#pragma once

#include <string>

namespace ver4 {

// The local date and time now, as "2026-12-20 08:45:12".
std::string LocalTimeText();

}  // namespace ver4
