#include "records/fields.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <system_error>

#include "records/sjis.h"

namespace ver4 {
namespace {

constexpr char kBlank = ' ';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A finite value rounded to 15 significant digits: its digits without
// trailing zeros, the first of them standing at 10^exponent (1234.5 gives
// "12345" and 3). Zero (also -0) has no digits.
struct Decimal15 {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Decimal15 ToDecimal15(double value) {
  Decimal15 d;
  if (value == 0) return d;
  d.negative = value < 0;
  // to_chars is used rather than printf so that the process locale can never
  // put a comma where the point belongs.
  char buf[48];
  auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));  // d.ddddddddddddddde+XX
  size_t e = text.find('e');
  d.digits.push_back(text[0]);
  d.digits.append(text.substr(2, e - 2));
  while (d.digits.back() == '0') d.digits.pop_back();  // the first digit is never 0
  const char* exp = text.data() + e + 1;
  if (*exp == '+') ++exp;
  std::from_chars(exp, text.data() + text.size(), d.exponent);
  return d;
}

// The whole digits and the fraction digits of a Decimal15's magnitude, with
// no exponent: 1.5E+20 gives "150000000000000000000" and "".
struct PlainDigits {
  std::string integer;   // empty below 1
  std::string fraction;  // no trailing zeros
};

PlainDigits ToPlain(const Decimal15& d) {
  PlainDigits p;
  if (d.digits.empty()) return p;
  const long long n = static_cast<long long>(d.digits.size());
  const long long before_point = static_cast<long long>(d.exponent) + 1;
  if (before_point >= n) {
    p.integer = d.digits + std::string(static_cast<size_t>(before_point - n), '0');
  } else if (before_point > 0) {
    p.integer = d.digits.substr(0, static_cast<size_t>(before_point));
    p.fraction = d.digits.substr(static_cast<size_t>(before_point));
  } else {
    p.fraction = std::string(static_cast<size_t>(-before_point), '0') + d.digits;
  }
  return p;
}

// Number text without the exponent form; the decimal field uses it so that
// a huge or tiny value still comes out as digits.
std::string FixedNumberText(double value) {
  if (std::isnan(value)) return " NAN";
  if (std::isinf(value)) return value > 0 ? " INF" : "-INF";
  Decimal15 d = ToDecimal15(value);
  if (d.digits.empty()) return " 0";
  PlainDigits p = ToPlain(d);
  std::string out(1, d.negative ? '-' : kBlank);
  out += p.integer;
  if (!p.fraction.empty()) {
    out += '.';
    out += p.fraction;
  }
  return out;
}

// Decimal exponent of the first non-zero digit of a clean number text
// ("-12.5e3" gives 4); it tells an overflow from an underflow.
long long LeadingExponent(std::string_view clean) {
  size_t e = clean.find('e');
  std::string_view mantissa = clean.substr(0, e);
  long long exp = 0;
  if (e != std::string_view::npos) {
    bool minus = false;
    for (char c : clean.substr(e + 1)) {
      if (c == '-') minus = true;
      if (IsDigit(c) && exp < 1000000000) exp = exp * 10 + (c - '0');
    }
    if (minus) exp = -exp;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return LLONG_MIN / 2;
  long long lead = first < point ? static_cast<long long>(point - first) - 1
                                 : -static_cast<long long>(first - point);
  return lead + exp;
}

// Parses a clean number text: optional "-", digits with an optional point
// and fraction, optional "e", sign and digits. Beyond the range of a double
// it gives an infinity or zero; -0 gives 0.
double ParseClean(std::string_view clean) {
  double v = 0;
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    v = LeadingExponent(clean) > 0 ? HUGE_VAL : 0.0;
    if (!clean.empty() && clean[0] == '-') v = -v;
  } else if (r.ec != std::errc()) {
    v = 0;
  }
  return v == 0 ? 0.0 : v;
}

// The number a text holds as a whole (blanks around it allowed), or nothing.
std::optional<double> WholeNumber(std::string_view text) {
  std::string t = Trim(text);
  std::string clean;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') clean += '-';
    ++i;
  }
  size_t digits = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++digits) clean += t[i];
  if (i < t.size() && t[i] == '.') {
    clean += t[i++];
    for (; i < t.size() && IsDigit(t[i]); ++i, ++digits) clean += t[i];
  }
  if (digits == 0) return std::nullopt;
  // The exponent is written E or D, as the older release writes it.
  if (i < t.size() && (t[i] == 'E' || t[i] == 'D')) {
    clean += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) clean += t[i++];
    size_t exp_digits = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i, ++exp_digits) clean += t[i];
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  return ParseClean(clean);
}

// Adds one unit in the last place of a digit string ("" counts as 0).
void IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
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

SplitResult SplitAt(std::string_view text, std::string_view separator) {
  SplitResult r;
  size_t at = sjis::Find(text, separator);
  if (at == std::string_view::npos) return r;
  r.position = sjis::CharCount(text.substr(0, at)) + 1;
  r.before = std::string(text.substr(0, at));
  r.after = std::string(text.substr(at + separator.size()));
  return r;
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
  size_t count = sjis::CharCount(text);
  if (count >= w) return std::string(text.substr(sjis::ByteOffsetOfChar(text, count - w)));
  std::string out(w - count, kBlank);
  out += text;
  return out;
}

std::string LeftJustify(std::string_view text, size_t w) {
  size_t count = sjis::CharCount(text);
  if (count >= w) return std::string(text.substr(0, sjis::ByteOffsetOfChar(text, w)));
  std::string out(text);
  out.append(w - count, kBlank);
  return out;
}

std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

std::string_view TrimmedView(std::string_view text) {
  size_t start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  // Walk forward, as RightTrim does: a 0x20 right after a lead byte is part
  // of that character.
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = sjis::CharLen(text, i);
    if (text[i] != kBlank) end = i + len;
    i += len;
  }
  return text.substr(0, end);
}

std::string LeftTrim(std::string_view text) {
  size_t start = text.find_first_not_of(kBlank);
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string RightTrim(std::string_view text) {
  // Walk forward: a 0x20 right after a lead byte is part of that character
  // and not a blank, which a backward scan cannot tell.
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = sjis::CharLen(text, i);
    if (text[i] != kBlank) end = i + len;
    i += len;
  }
  return std::string(text.substr(0, end));
}

std::string NumberText(double value) {
  if (!std::isfinite(value)) return FixedNumberText(value);
  Decimal15 d = ToDecimal15(value);
  // The form is chosen after rounding, so 999999999999999.9 (which rounds
  // to 1E+15) is written with an exponent.
  if (d.digits.empty() || (d.exponent < 15 && d.exponent >= -4)) return FixedNumberText(value);
  std::string out(1, d.negative ? '-' : kBlank);
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'E';
  out += d.exponent < 0 ? '-' : '+';
  std::string exp = std::to_string(std::abs(d.exponent));
  if (exp.size() < 2) exp.insert(0, "0");
  out += exp;
  return out;
}

std::string PlainNumberText(long long value) { return std::to_string(value); }

double NumericValue(std::string_view text) {
  size_t i = 0;
  // The next character that counts, skipping blanks, tabs and line feeds
  // wherever they stand; '\0' at the end.
  auto peek = [&]() -> char {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    return i < text.size() ? text[i] : '\0';
  };
  std::string clean;
  char c = peek();
  if (c == '+' || c == '-') {
    if (c == '-') clean += '-';
    ++i;
  }
  size_t digits = 0;
  for (; IsDigit(peek()); ++i, ++digits) clean += text[i];
  if (peek() == '.') {
    ++i;
    std::string fraction;
    for (; IsDigit(peek()); ++i, ++digits) fraction += text[i];
    if (!fraction.empty()) clean += "." + fraction;
  }
  if (digits == 0) return 0.0;
  c = peek();
  if (c == 'E' || c == 'D') {
    // The marker (upper case only) belongs to the number only when digits follow it.
    ++i;
    std::string exp = "e";
    c = peek();
    if (c == '+' || c == '-') {
      exp += c;
      ++i;
    }
    size_t exp_digits = 0;
    for (; IsDigit(peek()); ++i, ++exp_digits) exp += text[i];
    if (exp_digits > 0) clean += exp;
  }
  return ParseClean(clean);
}

std::string DecimalField(size_t w, double value) {
  std::string t = LeftTrim(FixedNumberText(value));
  size_t point = t.find('.');
  if (point == std::string::npos) {
    t += ".00";
  } else {
    if (point == 0) {
      t.insert(0, "0");
      point = 1;
    } else if (t[point - 1] == '-' && t.find('-') == point - 1) {
      t.replace(0, point + 1, "-0.");
      point = 2;
    }
    if (t.size() - point - 1 == 1) {
      t += '0';
    } else {
      t.resize(std::min(t.size(), point + 3));  // cut, not rounded
    }
  }
  return RightJustify(t, w);
}

std::string DecimalField(size_t w, std::string_view text) {
  return DecimalField(w, NumericValue(text));
}

std::string FormatPattern(double value, std::string_view pattern) {
  if (!std::isfinite(value)) return LeftTrim(FixedNumberText(value));
  size_t point = pattern.find('.');
  std::string_view int_pattern = pattern.substr(0, point);
  size_t min_integer = 0;
  for (char c : int_pattern) min_integer += c == '0';
  size_t decimals = 0;
  if (point != std::string_view::npos) {
    for (char c : pattern.substr(point + 1)) decimals += c == '0';
  }

  // Rounded on the decimal digits of the 15-digit form rather than in
  // floating point: 2.675 is held as 2.67499999..., yet its text is 2.675
  // and its half must go up.
  Decimal15 d = ToDecimal15(value);
  PlainDigits p = ToPlain(d);
  bool round_up = p.fraction.size() > decimals && p.fraction[decimals] >= '5';
  p.fraction.resize(decimals, '0');
  std::string digits = p.integer + p.fraction;
  if (round_up) IncrementDigits(digits);
  std::string integer = digits.substr(0, digits.size() - decimals);
  std::string fraction = digits.substr(digits.size() - decimals);

  integer.erase(0, std::min(integer.size(), integer.find_first_not_of('0')));
  bool zero = integer.empty() && fraction.find_first_not_of('0') == std::string::npos;
  if (integer.size() < min_integer) integer.insert(0, min_integer - integer.size(), '0');

  std::string out;
  if (d.negative && !zero) out += '-';
  out += integer;
  if (decimals > 0) {
    out += '.';
    out += fraction;
  }
  return out;
}

std::string FormatPattern(std::string_view text, std::string_view pattern) {
  if (text.empty()) return std::string();
  std::optional<double> value = WholeNumber(text);
  // A number beyond the range of a double cannot be written by the pattern;
  // the text is kept as the user wrote it.
  if (!value || !std::isfinite(*value)) return std::string(text);
  return FormatPattern(*value, pattern);
}

}  // namespace ver4
