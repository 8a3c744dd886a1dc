/*
 * Converts between CP932 and UTF-8 by way of UTF-16, since the Windows calls only go to or from
 * wide text. ToWide is the strict first half of each conversion, and a failure there makes
 * DecodeSettingsText return its input and the others return false.
 */
#include <windows.h>

#include <climits>

#include "platform/cp932_decoder.h"
#include "platform/text_codec.h"
#include "platform/wide_text.h"

namespace ver4 {

namespace {

constexpr UINT kCp932 = 932;

// The UTF-16 text of `in` in code page `cp`; false when `in` is not valid
// in it.
bool ToWide(UINT cp, std::string_view in, std::wstring* out) {
  out->clear();
  // The system call returns 0 for a zero length, which would look like a failure below.
  if (in.empty()) return true;
  if (in.size() > INT_MAX) return false;
  const int len = static_cast<int>(in.size());
  // A null buffer only asks for the length; the flag makes invalid input fail instead of being
  // replaced.
  int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), len, nullptr, 0);
  if (n == 0) return false;
  out->resize(static_cast<size_t>(n));
  return ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), len, out->data(), n) == n;
}

}  // namespace

std::string DecodeSettingsText(std::string_view cp932) {
  bool ascii = true;
  for (unsigned char c : cp932) ascii = ascii && c < 0x80;
  if (ascii) return std::string(cp932);
  std::wstring wide;
  if (!ToWide(kCp932, cp932, &wide)) return std::string(cp932);
  return Utf8FromWide(wide);
}

bool EncodeCp932(std::string_view utf8, std::string* cp932) {
  std::wstring wide;
  if (!ToWide(CP_UTF8, utf8, &wide)) return false;
  cp932->clear();
  if (wide.empty()) return true;
  // Fits an int: UTF-16 never has more units than the UTF-8 had bytes, and ToWide limits those to
  // INT_MAX.
  const int len = static_cast<int>(wide.size());
  // No best-fit mapping: a character that code page 932 lacks is a
  // failure, never a look-alike.
  BOOL lossy = FALSE;
  int n = ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), len, nullptr, 0, nullptr,
                                &lossy);
  if (n == 0 || lossy) return false;
  cp932->resize(static_cast<size_t>(n));
  ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), len, cp932->data(), n, nullptr,
                        &lossy);
  return !lossy;
}

// Empty because each Append converts on its own and keeps no state.
struct Cp932CharDecoder::Impl {};

Cp932CharDecoder::Cp932CharDecoder() = default;
Cp932CharDecoder::~Cp932CharDecoder() = default;

bool Cp932CharDecoder::Append(std::string_view ch, std::string* out) {
  std::wstring wide;
  if (!ToWide(kCp932, ch, &wide) || wide.empty()) return false;
  *out += Utf8FromWide(wide);
  return true;
}

}  // namespace ver4
