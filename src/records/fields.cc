#include "records/fields.h"

#include "records/sjis.h"

namespace ver4 {
namespace {

constexpr char kBlank = ' ';

// The length of text without its trailing blanks. It walks forward: a 0x20
// right after a lead byte is part of that character and not a blank, which
// a backward scan cannot tell.
size_t RightTrimmedLength(std::string_view text) {
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = sjis::CharLen(text, i);
    if (text[i] != kBlank) end = i + len;
    i += len;
  }
  return end;
}

}  // namespace

std::string LeftBytes(std::string_view text, size_t n) {
  if (text.size() <= n) return std::string(text);
  size_t end = 0;
  while (end < text.size()) {
    size_t len = sjis::CharLen(text, end);
    if (end + len > n) break;
    end += len;
  }
  return std::string(text.substr(0, end));
}

std::string FixedBytes(std::string_view text, size_t n) {
  // Cut the text on its own before padding: a lead byte at its end would
  // otherwise pair with the first blank and be dropped as a cut character.
  std::string out = LeftBytes(text, n);
  out.resize(n, kBlank);
  return out;
}

WrapCursor::WrapCursor(std::string_view text, size_t width)
    : text_(TrimmedView(text)), width_(width) {}

bool WrapCursor::Next(std::string_view* piece) {
  // An empty text still gives one piece, of blanks.
  if (pos_ >= text_.size() && !first_) return false;
  first_ = false;
  const size_t start = pos_;
  while (pos_ < text_.size()) {
    size_t len = sjis::CharLen(text_, pos_);
    // An empty piece takes the character even when the width is too small
    // for it, so that no empty piece is left between two others.
    if (pos_ > start && pos_ - start + len > width_) break;
    pos_ += len;
  }
  *piece = text_.substr(start, pos_ - start);
  pad_ = piece->size() < width_ ? width_ - piece->size() : 0;
  return true;
}

std::vector<std::string> WrapBytes(std::string_view text, size_t width, size_t max_pieces) {
  std::vector<std::string> pieces;
  WrapCursor cursor(text, width);
  for (std::string_view piece; pieces.size() < max_pieces && cursor.Next(&piece);) {
    pieces.emplace_back(piece);
    pieces.back().append(cursor.pad(), kBlank);
  }
  return pieces;
}

std::string RightJustify(std::string_view text, size_t w) {
  std::string out;
  AppendRightJustified(text, w, &out);
  return out;
}

void AppendRightJustified(std::string_view text, size_t w, std::string* out) {
  size_t count = sjis::CharCount(text);
  if (count >= w) {
    out->append(text.substr(sjis::ByteOffsetOfChar(text, count - w)));
    return;
  }
  out->append(w - count, kBlank);
  out->append(text);
}

std::string LeftJustify(std::string_view text, size_t w) {
  std::string out;
  AppendLeftJustified(text, w, &out);
  return out;
}

void AppendLeftJustified(std::string_view text, size_t w, std::string* out) {
  size_t count = sjis::CharCount(text);
  if (count >= w) {
    out->append(text.substr(0, sjis::ByteOffsetOfChar(text, w)));
    return;
  }
  out->append(text);
  out->append(w - count, kBlank);
}

std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

std::string_view TrimmedView(std::string_view text) {
  size_t start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, RightTrimmedLength(text));
}

std::string LeftTrim(std::string_view text) {
  size_t start = text.find_first_not_of(kBlank);
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string RightTrim(std::string_view text) { return std::string(RightTrimmedView(text)); }

std::string_view RightTrimmedView(std::string_view text) {
  return text.substr(0, RightTrimmedLength(text));
}

}  // namespace ver4
