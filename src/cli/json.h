// JSON texts for the run report. Names made safe to print on a terminal
// are PrintableText (platform/utf8_text.h).
#pragma once

#include <string>
#include <string_view>

namespace ver4 {

// `text` as a JSON string literal, quotes included. Bytes that are not
// strict UTF-8 (IsUtf8) become U+FFFD, so the report is always valid JSON;
// see JsonNameFields for names that must survive exactly.
std::string JsonString(std::string_view text);

// `"key": "text"`, followed by `, "key_bytes": "hex"` (every byte of text in
// hexadecimal) when text is not strict UTF-8, so a name of any bytes can
// still be found.
std::string JsonNameFields(std::string_view key, std::string_view text);

// `"key": "text"` for a Shift-JIS data text (a soil word), decoded for the
// reader, followed by `, "key_bytes": "hex"` (its exact bytes) unless it is
// plain printable ASCII, which reads the same in both.
std::string JsonDataTextFields(std::string_view key, std::string_view cp932);

}  // namespace ver4
