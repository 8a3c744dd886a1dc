// A small JSON writer for the run report.
#pragma once

#include <string>
#include <string_view>

namespace ver4 {

// `text` as a JSON string literal, quotes included. Bytes that are not UTF-8
// become U+FFFD, so the report is always valid JSON.
std::string JsonString(std::string_view text);

}  // namespace ver4
