// Bytes as lowercase hexadecimal text and back: how the program's own
// notes and records write names and checksums, so that any byte of a
// Shift-JIS name (or of no encoding at all) survives a line of text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ver4 {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// Appends the digits to *out, for a text built in one string.
inline void AppendHexText(std::string_view bytes, std::string* out) {
  const size_t at = out->size();
  out->resize(at + 2 * bytes.size());
  char* p = out->data() + at;
  for (unsigned char c : bytes) {
    *p++ = kHexDigits[c >> 4];
    *p++ = kHexDigits[c & 0xf];
  }
}

// Appends the 16 hexadecimal digits of `value`, the first the highest.
inline void AppendHex64(uint64_t value, std::string* out) {
  char hex[16];
  for (int i = 15; i >= 0; --i, value >>= 4) hex[i] = kHexDigits[value & 0xf];
  out->append(hex, sizeof hex);
}

inline std::string HexText(std::string_view bytes) {
  std::string out;
  AppendHexText(bytes, &out);
  return out;
}

// False, and *out undefined, unless `hex` is an even number of lowercase
// hexadecimal digits.
inline bool FromHexText(std::string_view hex, std::string* out) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace ver4
