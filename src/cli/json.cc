/*
 * Turns raw byte strings into pieces of JSON and into terminal text. JsonString and IsUtf8 both
 * step through the input by the length Utf8Length reports, so they agree on which bytes are valid.
 * The field builders join JsonString results and add a hex copy of the bytes where the shown text
 * may not give them back.
 */
#include "cli/json.h"

#include <cstdio>

#include "platform/text_codec.h"

namespace ver4 {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // A byte matching no lead pattern, such as the continuation byte 0x82, gives n = 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // Checked before the loop, which would otherwise read past the end; a sequence cut short counts
  // as invalid.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  if (n == 2 && c < 0xC2) return 0;  // overlong
  return n;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = Utf8Length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so 0x82 0xA0 becomes two U+FFFD and a valid character right
      // after a bad byte survives.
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

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

std::string HexField(std::string_view key, std::string_view text) {
  std::string hex;
  char buf[4];
  // The unsigned type keeps each byte at two digits; a negative char would be widened and print as
  // ffffff82.
  for (unsigned char c : text) {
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
  // Tests the raw bytes, not the decoded text; an empty text gets no bytes field.
  for (unsigned char c : cp932) {
    if (c < 0x20 || c > 0x7e) return out + HexField(key, cp932);
  }
  return out;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace ver4
