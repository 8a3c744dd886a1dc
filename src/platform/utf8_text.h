// Native (UTF-8) texts on their way out of the program, to a report, a log
// or a terminal: the one reading of what valid UTF-8 is, and names made
// safe to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ver4 {

// The number of bytes of a UTF-8 character whose first byte is `lead`; 1
// for a byte that cannot start one (a continuation byte, C0, C1, F5-FF).
size_t Utf8SequenceLength(unsigned char lead);

// Decodes the character at the start of `s`: its length, and *cp. 0 when
// `s` is empty or does not start with valid UTF-8: a sequence cut short or
// broken, an overlong form (C0 80, E0 80 80), a surrogate (ED A0 80 to
// ED BF BF) or a value past U+10FFFF (F4 90 80 80). Other readers of the
// report or the log refuse all of these, so none may pass for text.
size_t DecodeUtf8(std::string_view s, char32_t* cp);

// True when all of `text` is valid UTF-8 (as DecodeUtf8 reads it).
bool IsUtf8(std::string_view text);

// `text` with each control character shown as \xHH, one per byte: C0
// (below 0x20, line ends among them), DEL and the C1 controls (U+0080 to
// U+009F, as their two bytes), so that a name can neither move a
// terminal's cursor nor end a line of a log. Every other byte stays.
std::string PrintableText(std::string_view text);

}  // namespace ver4
