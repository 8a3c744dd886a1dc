#include "platform/text_codec.h"

#include "platform/cp932_decoder.h"

namespace ver4 {

std::string MessageTextFromCp932(std::string_view cp932) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [](unsigned char b, std::string* out) {
    *out += "\\x";
    *out += kHex[b >> 4];
    *out += kHex[b & 0xf];
  };
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  Cp932CharDecoder decoder;
  for (size_t i = 0; i < cp932.size();) {
    const unsigned char b = static_cast<unsigned char>(cp932[i]);
    if (b < 0x20 || b == 0x7f) {
      hex(b, &out);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const size_t n = lead && i + 1 < cp932.size() ? 2 : 1;
    if (decoder.Append(cp932.substr(i, n), &out)) {
      i += n;
      continue;
    }
    // Only the byte that does not decode is shown as a number: the next one
    // may start a character of its own.
    hex(b, &out);
    ++i;
  }
  return out;
}

}  // namespace ver4
