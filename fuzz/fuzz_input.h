// Cuts a fuzz input into parts at "|||", so that seeds stay readable, and
// reads choices from a part a byte at a time.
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

// Reads choices from the input a byte at a time: zero once it is used up,
// so that a short input makes the plain choice everywhere it ends.
class Picker {
 public:
  explicit Picker(std::string_view bytes) : rest_(bytes) {}
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return b;
  }
  // 0 to n - 1. REQUIRES: 0 < n <= 256.
  size_t Below(size_t n) { return Byte() % n; }
  uint64_t Number() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | Byte();
    return v;
  }

 private:
  std::string_view rest_;
};

}  // namespace ver4::fuzz
