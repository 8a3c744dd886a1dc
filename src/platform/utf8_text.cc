/*
 * Decodes UTF-8 strictly and escapes control characters for display. DecodeUtf8 takes the length
 * from the lead byte, gathers the payload bits and then checks the value; IsUtf8 repeats it across
 * a text. PrintableText works on bytes without decoding, so invalid input passes through it too.
 */
#include "platform/utf8_text.h"

#include <cstdio>

namespace ver4 {

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

size_t DecodeUtf8(std::string_view s, char32_t* cp) {
  if (s.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  const size_t n = Utf8SequenceLength(lead);
  // ASCII has already returned, so a length of 1 here means a byte that cannot start a character.
  if (n == 1 || s.size() < n) return 0;
  // Keeps the lead's payload bits; each continuation adds six. E7 8F BE gives 0x7, then 0x1CF,
  // then 0x73FE.
  char32_t v = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  // The smallest value that needs n bytes; anything lower is overlong, as E0 9F BF (0x7FF) is.
  const char32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

bool IsUtf8(std::string_view text) {
  char32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = DecodeUtf8(text.substr(i), &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: CSI (U+009B) among them steers a terminal as ESC [
      // does, and NEL (U+0085) ends a line for some readers.
      escape(c);
      // Consumes the second byte here, so the loop does not visit it again.
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace ver4
