// Numbers read from field texts and written as the older release writes
// them. Every number text is built in place, in the one string returned.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ver4 {

// What a read of a decimal number from the start of a text found.
struct ScannedNumber {
  size_t digits = 0;  // digits before and after the point; 0: the text holds no number
  size_t end = 0;     // offset just past the last character read as part of it
  double value = 0;   // 0 when digits is 0; beyond a double's range, an infinity or 0
};

// The one reader of numbers: an optional sign, digits, an optional "." with
// digits, and an exponent (E or D, optional sign, digits) that counts only
// when digits follow it. Reading stops at the first character that cannot
// continue the number. `skip_blanks`: blanks, tabs and line feeds are passed
// over wherever they stand, as the older release's reading of a value does;
// otherwise nothing may stand inside the number.
ScannedNumber ScanNumber(std::string_view text, bool skip_blanks);

// The value of the number at the start of text, blanks skipped wherever they
// stand: " 12.5m" gives 12.5, "1 2" gives 12, a text with no number gives 0.
double NumericValue(std::string_view text);
// True when NumericValue finds a number in text (a blank line or an end
// mark holds none, although its value is 0 too).
bool StartsWithNumber(std::string_view text);

// Shortest decimal form with at most 15 significant digits: a leading blank
// for zero and positive numbers, "-" for negative ones; no zero before the
// point (" .5"); exponent form ("1E-05", "1E+15") for magnitudes of 1E15 and
// above and for non-zero magnitudes below 0.0001.
std::string NumberText(double value);

// The decimal digits of value, "-" before a negative one, nothing else.
std::string PlainNumberText(long long value);

// A number with two decimals, cut (not rounded), right-justified in w
// characters: 12 gives "12.00", -0.5 gives "-0.50".
std::string DecimalField(size_t w, double value);
// The same for the number that text holds (its NumericValue).
std::string DecimalField(size_t w, std::string_view text);
// DecimalField appended to *out, which keeps what it held: a step that
// builds its lines in one reused string writes its numbers with no string
// of their own.
void AppendDecimalField(size_t w, double value, std::string* out);
void AppendDecimalField(size_t w, std::string_view text, std::string* out);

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
