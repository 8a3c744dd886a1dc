// Character segmentation of Shift-JIS (code page 932) byte text. Data text is
// never converted: a character is one byte, or two when its first byte is
// 0x81-0x9F or 0xE0-0xFC. A lead byte that is the last byte of a text is a
// character of one byte. Bytes that are not valid Shift-JIS are kept as they
// are.
#pragma once

#include <cstddef>
#include <string_view>

namespace ver4::sjis {

constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Byte length of the character that starts at byte i of s (1 or 2).
// REQUIRES: i < s.size().
inline size_t CharLen(std::string_view s, size_t i) {
  return (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// Number of characters of s.
size_t CharCount(std::string_view s);

// Byte offset of the character number n (0-based) of s; s.size() when s has
// n characters or fewer.
size_t ByteOffsetOfChar(std::string_view s, size_t n);

// Byte offset of the first occurrence of needle in s that starts on a
// character boundary at or after byte `from` (itself a boundary); npos when
// there is none. An empty needle is found at `from`.
size_t Find(std::string_view s, std::string_view needle, size_t from = 0);

}  // namespace ver4::sjis
