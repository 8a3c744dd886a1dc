// UTF-8 and UTF-16 on Windows: the wide API takes UTF-16, the rest of the
// system carries UTF-8. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace ver4 {

// A sequence that is not valid UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

// An unpaired surrogate (NTFS allows them in names) becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace ver4
