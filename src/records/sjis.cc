#include "records/sjis.h"

namespace ver4::sjis {

size_t CharCount(std::string_view s) {
  // Text of single-byte characters alone, the common case, is counted by
  // its size.
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  size_t n = i;
  for (; i < s.size(); i += CharLen(s, i)) ++n;
  return n;
}

size_t ByteOffsetOfChar(std::string_view s, size_t n) {
  size_t i = 0;
  for (; i < s.size() && n > 0; --n) i += CharLen(s, i);
  return i;
}

size_t Find(std::string_view s, std::string_view needle, size_t from) {
  if (from > s.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // A byte search also matches inside a character (the trail byte of one
  // character followed by the lead byte of the next): each match it finds
  // counts only when the walk over the characters lands on it.
  size_t boundary = from;
  for (size_t at = s.find(needle, from); at != std::string_view::npos;
       at = s.find(needle, at + 1)) {
    while (boundary < at) boundary += CharLen(s, boundary);
    if (boundary == at) return at;
  }
  return std::string_view::npos;
}

}  // namespace ver4::sjis
