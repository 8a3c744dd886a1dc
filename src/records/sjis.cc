#include "records/sjis.h"

namespace ver4::sjis {

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) ++n;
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
  // A plain byte search would also match inside a character (the trail byte
  // of one character followed by the lead byte of the next), so only the
  // character boundaries are tried.
  for (size_t i = from; i + needle.size() <= s.size(); i += CharLen(s, i)) {
    if (s.compare(i, needle.size(), needle) == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace ver4::sjis
