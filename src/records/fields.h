// The text cuts that every converter shares: by bytes, by characters, into
// pieces, and trimming (the numbers are in numbers.h). Texts are Shift-JIS
// bytes (see sjis.h); widths count characters unless a name says bytes.
// Blank means the ASCII blank 0x20 alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ver4 {

// The first n bytes of text, never cutting a double-byte character: a
// character that would be cut is dropped.
std::string LeftBytes(std::string_view text, size_t n);

// text followed by blanks, cut to exactly n bytes; a double-byte character
// that would be cut is dropped and replaced by a blank.
std::string FixedBytes(std::string_view text, size_t n);

// Cuts the trimmed text into pieces of at most `width` bytes between
// characters, each padded with blanks to exactly `width` bytes. Always at
// least one piece (an empty text gives one piece of blanks). No limit on the
// number of pieces unless max_pieces asks for fewer (the first ones).
std::vector<std::string> WrapBytes(std::string_view text, size_t width,
                                   size_t max_pieces = static_cast<size_t>(-1));

// The pieces of WrapBytes one at a time, held nowhere: each is a view into
// the text and the number of blanks that pad it to the width. For texts
// that may be large.
//   WrapCursor c(text, 30);
//   for (std::string_view piece; c.Next(&piece);) { put piece, c.pad() blanks }
class WrapCursor {
 public:
  // REQUIRES: text outlives the cursor.
  WrapCursor(std::string_view text, size_t width);
  // The next piece; false when there is none left.
  bool Next(std::string_view* piece);
  // Blanks after the piece that Next gave last.
  size_t pad() const { return pad_; }

 private:
  std::string_view text_;  // trimmed
  size_t width_;
  size_t pos_ = 0;
  size_t pad_ = 0;
  bool first_ = true;
};

// The last w characters of w blanks followed by text.
std::string RightJustify(std::string_view text, size_t w);
// RightJustify appended to *out, which keeps what it held.
void AppendRightJustified(std::string_view text, size_t w, std::string* out);
// The first w characters of text followed by w blanks.
std::string LeftJustify(std::string_view text, size_t w);
// LeftJustify appended to *out, which keeps what it held.
void AppendLeftJustified(std::string_view text, size_t w, std::string* out);

std::string Trim(std::string_view text);
// Trim, as a view into text.
std::string_view TrimmedView(std::string_view text);
std::string LeftTrim(std::string_view text);
std::string RightTrim(std::string_view text);
// RightTrim, as a view into text.
std::string_view RightTrimmedView(std::string_view text);

}  // namespace ver4
