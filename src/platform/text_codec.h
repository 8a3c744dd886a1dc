// Settings texts are Shift-JIS; file paths are native (UTF-8 here). This is
// the one place where text changes encoding, and only settings texts that
// become paths pass through it.
#pragma once

#include <string>
#include <string_view>

namespace ver4 {

// The native path text of a Shift-JIS settings text. A text that is not
// valid Shift-JIS is returned as it is.
std::string DecodeSettingsText(std::string_view cp932);

// A Shift-JIS data text (a soil word, a master line) as UTF-8 for a
// message: each character decoded, and each byte that does not decode, or
// is a control character, written as \xHH, so that nothing is lost and no
// byte can steer a terminal.
std::string MessageTextFromCp932(std::string_view cp932);

// The Shift-JIS bytes of a native (UTF-8) text, for tools and tests that
// build Shift-JIS files; false when the text has a character that Shift-JIS
// lacks.
bool EncodeCp932(std::string_view utf8, std::string* cp932);

}  // namespace ver4
