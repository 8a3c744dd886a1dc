// Cuts a fuzz input into parts at "|||", so that seeds stay readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ver4::fuzz {

inline std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = in.find("|||");
    if (at == std::string_view::npos) break;
    parts.push_back(in.substr(0, at));
    in.remove_prefix(at + 3);
  }
  parts.push_back(in);
  return parts;
}

}  // namespace ver4::fuzz
