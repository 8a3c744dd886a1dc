#include <iconv.h>

#include "platform/text_codec.h"

namespace ver4 {

namespace {

// Converts all of `in` between two iconv encodings; false on any failure.
bool Convert(const char* to, const char* from, std::string_view in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string src(in);
  out->assign(src.size() * 3 + 4, '\0');
  char* inp = src.data();
  size_t inleft = src.size();
  char* outp = out->data();
  size_t outleft = out->size();
  size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return false;
  out->resize(out->size() - outleft);
  return true;
}

}  // namespace

std::string DecodeSettingsText(std::string_view cp932) {
  bool ascii = true;
  for (unsigned char c : cp932) ascii = ascii && c < 0x80;
  if (ascii) return std::string(cp932);
  std::string out;
  if (!Convert("UTF-8", "CP932", cp932, &out)) return std::string(cp932);
  return out;
}

bool EncodeCp932(std::string_view utf8, std::string* cp932) {
  return Convert("CP932", "UTF-8", utf8, cp932);
}

}  // namespace ver4
