#include "records/numbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>

#include "records/fields.h"

namespace ver4 {
namespace {

constexpr char kBlank = ' ';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A finite value rounded to 15 significant digits: its digits without
// trailing zeros, the first of them standing at 10^exponent (1234.5 gives
// "12345" and 3). Zero (also -0) has no digits.
struct Decimal15 {
  bool negative = false;
  int count = 0;
  int exponent = 0;
  char digits[15];
};

// ToDecimal15's digits for a magnitude of 1e-7 up to 1e15, which is nearly
// every value a conversion computes (a depth, a sum of two), without
// to_chars: the magnitude times the power of ten that puts its first digit
// at 1e14 is correctly rounded, so it lies within 1/16 of the exact
// product (below 2^50 its unit is at most 1/8); its nearest whole number
// is the exact value's fifteen digits unless it stands near a half, where
// this gives up and to_chars decides.
bool FastDecimal15(double magnitude, Decimal15* d) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kMaxPower = 22;
  if (!(magnitude >= 1e-7 && magnitude < 1e15)) return false;
  // k: the power that brings the magnitude into [1e14, 1e15).
  int k = 14;
  while (k > 0 && magnitude >= kPowersOfTen[15 - k]) --k;
  while (k <= kMaxPower && magnitude * kPowersOfTen[k] < 1e14) ++k;
  if (k > kMaxPower) return false;
  const double scaled = magnitude * kPowersOfTen[k];
  if (scaled >= 1e15) return false;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;  // exact: scaled holds a few fraction bits only
  if (fraction > 0.4 && fraction < 0.6) return false;
  auto digits = static_cast<uint64_t>(whole) + (fraction >= 0.5 ? 1 : 0);
  int exponent = 14 - k;
  if (digits == 1'000'000'000'000'000ull) {
    digits /= 10;
    ++exponent;
  }
  for (int i = 14; i >= 0; --i) {
    d->digits[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  d->count = 15;
  while (d->digits[d->count - 1] == '0') --d->count;  // the first digit is never 0
  d->exponent = exponent;
  return true;
}

Decimal15 ToDecimal15(double value) {
  Decimal15 d;
  if (value == 0) return d;
  d.negative = value < 0;
  if (FastDecimal15(std::fabs(value), &d)) return d;
  // to_chars is used rather than printf so that the process locale can never
  // put a comma where the point belongs. The shortest form that reads back
  // as the value is quick to find; when it has at most 15 digits it is the
  // value rounded to 15 digits as well, since 15-digit decimals lie further
  // apart than doubles do (not so for subnormal values, which have fewer
  // bits). Only the others are rounded from the exact value.
  const double magnitude = std::fabs(value);
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  // buf holds d[.ddd]e+XX
  const char* e = std::find(buf, r.ptr, 'e');
  if (e - buf > 16 || magnitude < DBL_MIN) {
    r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    e = std::find(buf, r.ptr, 'e');
  }
  d.digits[0] = buf[0];
  d.count = 1;
  for (const char* p = buf + 2; p < e; ++p) d.digits[d.count++] = *p;
  while (d.digits[d.count - 1] == '0') --d.count;  // the first digit is never 0
  const char* exp = e + 1;
  if (*exp == '+') ++exp;
  std::from_chars(exp, r.ptr, d.exponent);
  return d;
}

// The Decimal15 of a plain decimal text ("-12.50", "+7", ".5", "5."): an
// optional sign, digits with an optional point among or after them, and
// nothing else, with at most 15 significant digits. Two decimals of at most
// 15 digits never read as the same double, so the double of such a text
// rounds back to its own digits: they are taken as they stand, without the
// trip through a double and back. Nothing for any other text.
std::optional<Decimal15> PlainDecimal15(std::string_view text) {
  // Bounds the magnitude far inside a double's normal range.
  constexpr size_t kMaxText = 40;
  if (text.empty() || text.size() > kMaxText) return std::nullopt;
  Decimal15 d;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  int digits = 0;  // digits of the text
  int whole = -1;  // digits before the point, once it is passed
  int first = -1;  // index among the digits of the first that is not 0
  int kept = 0;    // digits from the first up to the last that is not 0
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && whole < 0) {
      whole = digits;
      continue;
    }
    if (!IsDigit(c)) return std::nullopt;
    if (c != '0' && first < 0) first = digits;
    if (first >= 0) {
      const int at = digits - first;
      if (c != '0') {
        if (at >= static_cast<int>(sizeof d.digits)) return std::nullopt;
        kept = at + 1;
      }
      if (at < static_cast<int>(sizeof d.digits)) d.digits[at] = c;
    }
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (first < 0) return d;  // zero, of either sign
  if (whole < 0) whole = digits;
  d.negative = negative;
  d.count = kept;
  d.exponent = whole - 1 - first;
  return d;
}

// The longest digit run of a double written without exponent: 309 whole
// digits (DBL_MAX), or 323 zeros and 15 digits after the point (the
// smallest subnormal).
constexpr size_t kPlainMax = 340;

// The digits of a Decimal15's magnitude with no exponent, written to out:
// the whole digits (none below 1), then the fraction digits (no trailing
// zeros); *whole receives how many are whole. 1.5E+20 gives
// "150000000000000000000" with all 21 whole. Returns the number written.
size_t PlainDigits(const Decimal15& d, char* out, size_t* whole) {
  const long long n = d.count;
  const long long before_point = static_cast<long long>(d.exponent) + 1;
  size_t len = 0;
  if (before_point >= n) {
    std::memcpy(out, d.digits, static_cast<size_t>(n));
    len = static_cast<size_t>(n);
    std::memset(out + len, '0', static_cast<size_t>(before_point - n));
    len += static_cast<size_t>(before_point - n);
    *whole = len;
  } else if (before_point > 0) {
    std::memcpy(out, d.digits, static_cast<size_t>(n));
    len = static_cast<size_t>(n);
    *whole = static_cast<size_t>(before_point);
  } else {
    std::memset(out, '0', static_cast<size_t>(-before_point));
    len = static_cast<size_t>(-before_point);
    std::memcpy(out + len, d.digits, static_cast<size_t>(n));
    len += static_cast<size_t>(n);
    *whole = 0;
  }
  return len;
}

// Number texts without the exponent form, written to out (kFixedMax bytes),
// returning their length: a value that is not finite, and one that is.
constexpr size_t kFixedMax = kPlainMax + 2;

size_t WriteSpecial(double value, char* out) {
  const std::string_view text = std::isnan(value) ? " NAN" : value > 0 ? " INF" : "-INF";
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

size_t WriteFixed(const Decimal15& d, char* out) {
  out[0] = d.negative ? '-' : kBlank;
  if (d.count == 0) {
    out[1] = '0';
    return 2;
  }
  char digits[kPlainMax];
  size_t whole = 0;
  const size_t n = PlainDigits(d, digits, &whole);
  size_t len = 1;
  std::memcpy(out + len, digits, whole);
  len += whole;
  if (n > whole) {
    out[len++] = '.';
    std::memcpy(out + len, digits + whole, n - whole);
    len += n - whole;
  }
  return len;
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

// A number of at most 15 digits, `decimals` of them after the point:
// exact digits and an exact power of ten, so that one division rounds as
// from_chars does and gives the same double. -0 is 0.
double ShortValue(uint64_t digits, int decimals, bool negative) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double v = static_cast<double>(digits);
  if (decimals > 0) v /= kPowersOfTen[decimals];
  return negative && v != 0 ? -v : v;
}

// The value of a clean number text of at most 15 digits and no exponent
// (ShortValue), for a number with blanks inside that ScanShortNumber left
// to the long way; nothing for any other.
std::optional<double> ShortDecimal(std::string_view clean) {
  size_t i = 0;
  const bool negative = !clean.empty() && clean[0] == '-';
  if (negative) ++i;
  uint64_t digits = 0;
  int count = 0;
  int decimals = -1;  // digits after the point; -1: no point
  for (; i < clean.size(); ++i) {
    const char c = clean[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (!IsDigit(c) || ++count > 15) return std::nullopt;
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
    if (decimals >= 0) ++decimals;
  }
  if (count == 0) return std::nullopt;
  return ShortValue(digits, decimals, negative);
}

// Parses a clean number text: optional "-", digits with an optional point
// and fraction, optional "e", sign and digits. Beyond the range of a double
// it gives an infinity or zero; -0 gives 0.
double ParseClean(std::string_view clean) {
  if (std::optional<double> exact = ShortDecimal(clean)) return *exact;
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

// The characters of a number as from_chars takes them, kept on the stack
// unless the text is unusually long.
class CleanNumber {
 public:
  void push_back(char c) {
    if (size_ < sizeof inline_) {
      inline_[size_++] = c;
      return;
    }
    if (size_ == sizeof inline_) long_.assign(inline_, size_);
    long_.push_back(c);
    ++size_;
  }
  std::string_view view() const {
    return size_ <= sizeof inline_ ? std::string_view(inline_, size_) : std::string_view(long_);
  }

 private:
  char inline_[64];
  size_t size_ = 0;
  std::string long_;
};

// The number a text holds as a whole (blanks around it allowed), or nothing.
std::optional<double> WholeNumber(std::string_view text) {
  const std::string_view t = TrimmedView(text);
  const ScannedNumber n = ScanNumber(t, /*skip_blanks=*/false);
  if (n.digits == 0 || n.end != t.size()) return std::nullopt;
  return n.value;
}

// Adds one unit in the last place of digits[0, n); the caller leaves room
// for the carry: digits[0] is a '0' that no carry passes.
void IncrementDigits(char* digits, size_t n) {
  for (size_t i = n; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
}

// ScanNumber for the number nearly every field and code holds: an optional
// sign, at most 15 digits with at most one point, then the end of the text
// or a character that cannot continue it. False for anything else (a
// blank where blanks are skipped, an exponent marker, more digits), which
// ScanNumber reads the long way.
bool ScanShortNumber(std::string_view text, bool skip_blanks, ScannedNumber* r) {
  const size_t n = text.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t digits = 0;
  size_t count = 0;
  int decimals = -1;  // digits after the point; -1: no point
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      if (++count > 15) return false;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (count == 0) return false;
  if (i < n) {
    const char c = text[i];
    if (c == 'E' || c == 'D') return false;
    if (skip_blanks && (c == ' ' || c == '\t' || c == '\n')) return false;
  }
  r->digits = count;
  r->end = i;
  r->value = ShortValue(digits, decimals, negative);
  return true;
}

}  // namespace

ScannedNumber ScanNumber(std::string_view text, bool skip_blanks) {
  ScannedNumber r;
  if (ScanShortNumber(text, skip_blanks, &r)) return r;
  size_t i = 0;
  // The next character that counts; '\0' at the end.
  auto peek = [&]() -> char {
    if (skip_blanks) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    }
    return i < text.size() ? text[i] : '\0';
  };
  CleanNumber clean;
  char c = peek();
  if (c == '+' || c == '-') {
    if (c == '-') clean.push_back('-');
    r.end = ++i;
  }
  for (; IsDigit(peek()); r.end = ++i, ++r.digits) clean.push_back(text[i]);
  if (peek() == '.') {
    r.end = ++i;
    bool point = false;
    for (; IsDigit(peek()); r.end = ++i, ++r.digits) {
      if (!point) clean.push_back('.');
      point = true;
      clean.push_back(text[i]);
    }
  }
  if (r.digits == 0) {
    r.end = 0;
    return r;
  }
  c = peek();
  if (c == 'E' || c == 'D') {
    // The marker (upper case only) belongs to the number only when digits
    // follow it.
    const size_t marker = i++;
    char sign = '\0';
    c = peek();
    if (c == '+' || c == '-') {
      sign = c;
      ++i;
    }
    if (IsDigit(peek())) {
      clean.push_back('e');
      if (sign != '\0') clean.push_back(sign);
      for (; IsDigit(peek()); r.end = ++i) clean.push_back(text[i]);
    } else {
      i = marker;
    }
  }
  r.value = ParseClean(clean.view());
  return r;
}

double NumericValue(std::string_view text) { return ScanNumber(text, true).value; }

bool StartsWithNumber(std::string_view text) { return ScanNumber(text, true).digits > 0; }

std::string NumberText(double value) {
  char out[kFixedMax];
  if (!std::isfinite(value)) return std::string(out, WriteSpecial(value, out));
  // A whole number of at most 15 digits (a record number, a count) is its
  // own 15-digit form.
  if (value != 0 && std::fabs(value) < 1e15 && value == std::trunc(value)) {
    out[0] = value < 0 ? '-' : kBlank;
    const long long whole = static_cast<long long>(std::fabs(value));
    return std::string(
        out, static_cast<size_t>(std::to_chars(out + 1, out + sizeof out, whole).ptr - out));
  }
  const Decimal15 d = ToDecimal15(value);
  // The form is chosen after rounding, so 999999999999999.9 (which rounds
  // to 1E+15) is written with an exponent.
  if (d.count == 0 || (d.exponent < 15 && d.exponent >= -4)) {
    return std::string(out, WriteFixed(d, out));
  }
  size_t n = 0;
  out[n++] = d.negative ? '-' : kBlank;
  out[n++] = d.digits[0];
  if (d.count > 1) {
    out[n++] = '.';
    std::memcpy(out + n, d.digits + 1, static_cast<size_t>(d.count - 1));
    n += static_cast<size_t>(d.count - 1);
  }
  out[n++] = 'E';
  out[n++] = d.exponent < 0 ? '-' : '+';
  const int exp = std::abs(d.exponent);
  if (exp < 10) out[n++] = '0';  // at least two digits
  n = static_cast<size_t>(std::to_chars(out + n, out + sizeof out, exp).ptr - out);
  return std::string(out, n);
}

std::string PlainNumberText(long long value) { return std::to_string(value); }

namespace {

// DecimalField of a finite value, or of the number texts of one that is not
// (d then unused), appended to *out.
void AppendDecimal(size_t w, const Decimal15* d, double value, std::string* out) {
  // The number text, left-trimmed, with exactly two decimals cut from it:
  // a zero stands before the point of a magnitude below 1 (".5" gives
  // "0.50", "-.25" gives "-0.25").
  char t[kFixedMax + 3];
  size_t n = 0;
  if (d == nullptr) {
    n = WriteSpecial(value, t);
    if (t[0] == kBlank) {
      std::memmove(t, t + 1, --n);
    }
    std::memcpy(t + n, ".00", 3);
    n += 3;
  } else {
    if (d->negative) t[n++] = '-';
    char digits[kPlainMax];
    size_t whole = 0;
    const size_t len = d->count == 0 ? 0 : PlainDigits(*d, digits, &whole);
    if (whole == 0) {
      t[n++] = '0';
    } else {
      std::memcpy(t + n, digits, whole);
      n += whole;
    }
    t[n++] = '.';
    t[n++] = len > whole ? digits[whole] : '0';
    t[n++] = len > whole + 1 ? digits[whole + 1] : '0';  // cut, not rounded
  }
  // Right-justified in w: a longer text keeps its last w characters.
  if (n >= w) {
    out->append(t + (n - w), w);
  } else {
    out->append(w - n, kBlank);
    out->append(t, n);
  }
}

}  // namespace

void AppendDecimalField(size_t w, double value, std::string* out) {
  if (!std::isfinite(value)) {
    AppendDecimal(w, nullptr, value, out);
    return;
  }
  const Decimal15 d = ToDecimal15(value);
  AppendDecimal(w, &d, value, out);
}

void AppendDecimalField(size_t w, std::string_view text, std::string* out) {
  if (const std::optional<Decimal15> d = PlainDecimal15(text)) {
    AppendDecimal(w, &*d, 0, out);
    return;
  }
  AppendDecimalField(w, NumericValue(text), out);
}

std::string DecimalField(size_t w, double value) {
  std::string out;
  AppendDecimalField(w, value, &out);
  return out;
}

std::string DecimalField(size_t w, std::string_view text) {
  std::string out;
  AppendDecimalField(w, text, &out);
  return out;
}

namespace {

// FormatPattern of a finite value's 15-digit form.
std::string FormatDecimal(const Decimal15& d, std::string_view pattern) {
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
  char plain[kPlainMax];
  size_t whole = 0;
  const size_t len = d.count == 0 ? 0 : PlainDigits(d, plain, &whole);
  const size_t fraction = len - whole;

  // The result is built in place: a '0' for a carry, the whole digits and
  // the fraction digits cut or padded to the pattern's decimals.
  std::string out;
  out.reserve(2 + std::max(whole + 1, min_integer) + 1 + decimals);
  out.push_back('0');
  out.append(plain, whole);
  for (size_t k = 0; k < decimals; ++k) out.push_back(k < fraction ? plain[whole + k] : '0');
  if (fraction > decimals && plain[whole + decimals] >= '5')
    IncrementDigits(out.data(), out.size());

  const size_t int_len = out.size() - decimals;
  size_t lead = 0;
  while (lead < int_len && out[lead] == '0') ++lead;
  const bool zero = lead == int_len &&
                    std::all_of(out.begin() + int_len, out.end(), [](char c) { return c == '0'; });
  const size_t keep = std::max(int_len - lead, min_integer);
  if (keep < int_len) {
    out.erase(0, int_len - keep);
  } else if (keep > int_len) {
    out.insert(out.begin(), keep - int_len, '0');
  }
  if (decimals > 0) out.insert(out.end() - static_cast<std::ptrdiff_t>(decimals), '.');
  if (d.negative && !zero) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

std::string FormatPattern(double value, std::string_view pattern) {
  if (!std::isfinite(value)) {
    char t[kFixedMax];
    const size_t n = WriteSpecial(value, t);
    return t[0] == kBlank ? std::string(t + 1, n - 1) : std::string(t, n);
  }
  return FormatDecimal(ToDecimal15(value), pattern);
}

std::string FormatPattern(std::string_view text, std::string_view pattern) {
  if (text.empty()) return std::string();
  if (const std::optional<Decimal15> d = PlainDecimal15(TrimmedView(text))) {
    return FormatDecimal(*d, pattern);
  }
  std::optional<double> value = WholeNumber(text);
  // A number beyond the range of a double cannot be written by the pattern;
  // the text is kept as the user wrote it.
  if (!value || !std::isfinite(*value)) return std::string(text);
  return FormatPattern(*value, pattern);
}

}  // namespace ver4
