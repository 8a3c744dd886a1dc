// Texts for the command line's output: JSON for the run report, and names
// made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace ver4 {

// `text` as a JSON string literal, quotes included. Bytes that are not UTF-8
// become U+FFFD, so the report is always valid JSON; see JsonNameFields for
// names that must survive exactly.
std::string JsonString(std::string_view text);

// `"key": "text"`, followed by `, "key_bytes": "hex"` (every byte of text in
// hexadecimal) when text is not valid UTF-8, so a name of any bytes can
// still be found.
std::string JsonNameFields(std::string_view key, std::string_view text);

// `"key": "text"` for a Shift-JIS data text (a soil word), decoded for the
// reader, followed by `, "key_bytes": "hex"` (its exact bytes) unless it is
// plain printable ASCII, which reads the same in both.
std::string JsonDataTextFields(std::string_view key, std::string_view cp932);

// True when every byte of text belongs to a valid UTF-8 sequence.
bool IsUtf8(std::string_view text);

// `text` with control characters (below 0x20, and 0x7F) shown as \xHH, so a
// name cannot move the cursor or change the terminal.
std::string PrintableText(std::string_view text);

}  // namespace ver4
