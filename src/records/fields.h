// The text and number operations that every converter shares. Texts are
// Shift-JIS bytes (see sjis.h); widths count characters unless a name says
// bytes. Blank means the ASCII blank 0x20 alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ver4 {

// Number of bytes of the text.
inline size_t ByteLength(std::string_view text) { return text.size(); }

// The first n bytes of text, never cutting a double-byte character: a
// character that would be cut is dropped.
std::string LeftBytes(std::string_view text, size_t n);

// text followed by blanks, cut to exactly n bytes; a double-byte character
// that would be cut is dropped and replaced by a blank.
std::string FixedBytes(std::string_view text, size_t n);

struct SplitResult {
  size_t position = 0;  // 1-based character position of the separator; 0 when absent
  std::string before;   // empty when absent
  std::string after;    // empty when absent
};
// Splits text at the first occurrence of separator (exact, character aligned).
SplitResult SplitAt(std::string_view text, std::string_view separator);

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
// The first w characters of text followed by w blanks.
std::string LeftJustify(std::string_view text, size_t w);

std::string Trim(std::string_view text);
// Trim, as a view into text.
std::string_view TrimmedView(std::string_view text);
std::string LeftTrim(std::string_view text);
std::string RightTrim(std::string_view text);

// Shortest decimal form with at most 15 significant digits: a leading blank
// for zero and positive numbers, "-" for negative ones; no zero before the
// point (" .5"); exponent form ("1E-05", "1E+15") for magnitudes of 1E15 and
// above and for non-zero magnitudes below 0.0001.
std::string NumberText(double value);

// The decimal digits of value, "-" before a negative one, nothing else.
std::string PlainNumberText(long long value);

// The decimal number at the start of text: blanks, tabs and line feeds are
// ignored wherever they stand; sign, digits, "." and digits, exponent (E or D,
// sign, digits). Reading stops at the first character that cannot continue
// the number; a text with no number gives 0.
double NumericValue(std::string_view text);

// A number with two decimals, cut (not rounded), right-justified in w
// characters: 12 gives "12.00", -0.5 gives "-0.50".
std::string DecimalField(size_t w, double value);
// The same for the number that text holds (its NumericValue).
std::string DecimalField(size_t w, std::string_view text);

// Number patterns "###0.00", "####0.00", "##0", "###", "00": rounded to the
// pattern's decimals, halves away from zero judged on the 15-digit decimal
// form; "-" before a negative result; every integer digit, at least as many
// as the pattern has "0"s before its point ("###" gives "" for zero).
std::string FormatPattern(double value, std::string_view pattern);
// A text that holds one number (blanks around it allowed) is formatted as
// that number; the empty text gives the empty text; any other text is
// returned unchanged.
std::string FormatPattern(std::string_view text, std::string_view pattern);

}  // namespace ver4
