/*
 * Builds JSON string literals and key/value pairs as text for a caller to join into objects.
 * JsonString does all the escaping; the pair functions add a second key holding the raw bytes in
 * hexadecimal when the readable text may not preserve them.
 */
#include "cli/json.h"

#include <cstdio>

#include "platform/text_codec.h"
#include "platform/utf8_text.h"

namespace ver4 {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    size_t n = DecodeUtf8(text.substr(i), &cp);
    // Only one byte is skipped after a failed decode, so the two bad bytes 82 a0 give two U+FFFD
    // and decoding resumes at the very next byte.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

namespace {

std::string HexField(std::string_view key, std::string_view text) {
  std::string hex;
  char buf[4];
  for (unsigned char c : text) {
    // Two digits and the terminating NUL fit in buf; byte 0x0a gives "0a", so every byte keeps its
    // leading zero.
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  return ", " + JsonString(std::string(key) + "_bytes") + ": " + JsonString(hex);
}

}  // namespace

std::string JsonNameFields(std::string_view key, std::string_view text) {
  std::string out = JsonString(key) + ": " + JsonString(text);
  if (IsUtf8(text)) return out;
  return out + HexField(key, text);
}

std::string JsonDataTextFields(std::string_view key, std::string_view cp932) {
  std::string out = JsonString(key) + ": " + JsonString(MessageTextFromCp932(cp932));
  for (unsigned char c : cp932) {
    if (c < 0x20 || c > 0x7e) return out + HexField(key, cp932);
  }
  return out;
}

}  // namespace ver4
