/*
 * Converts between CP932 and UTF-8 through iconv. Whole texts go through Convert, which opens and
 * closes a converter on each call, while Cp932CharDecoder keeps one open for its lifetime to
 * decode many single characters. Text that DecodeSettingsText cannot convert comes back unchanged;
 * the other functions report false.
 */
#include <iconv.h>

#include "platform/cp932_decoder.h"
#include "platform/text_codec.h"

namespace ver4 {

namespace {

// Converts all of `in` between two iconv encodings; false on any failure.
bool Convert(const char* to, const char* from, std::string_view in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string src(in);
  // Room for the worst growth: a one-byte half-width katakana takes three bytes in UTF-8.
  out->assign(src.size() * 3 + 4, '\0');
  char* inp = src.data();
  size_t inleft = src.size();
  char* outp = out->data();
  size_t outleft = out->size();
  size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return false;
  // outleft counts the unused bytes, so this cuts the zero filling off the end.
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

struct Cp932CharDecoder::Impl {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

Cp932CharDecoder::Cp932CharDecoder() : impl_(std::make_unique<Impl>()) {
  impl_->cd = iconv_open("UTF-8", "CP932");
}

Cp932CharDecoder::~Cp932CharDecoder() {
  if (impl_->cd != reinterpret_cast<iconv_t>(-1)) iconv_close(impl_->cd);
}

bool Cp932CharDecoder::Append(std::string_view ch, std::string* out) {
  if (impl_->cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Room for one character, so ch must not exceed two bytes.
  char in[2];
  ch.copy(in, sizeof in);
  char buf[8];
  char* inp = in;
  size_t inleft = ch.size();
  char* outp = buf;
  size_t outleft = sizeof buf;
  iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state each time
  // Nothing reaches out unless all of ch was converted.
  if (iconv(impl_->cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0) {
    return false;
  }
  out->append(buf, sizeof buf - outleft);
  return true;
}

}  // namespace ver4
