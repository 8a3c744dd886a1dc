// The field helpers over any bytes and widths: byte cuts stay within their
// widths, wrapped pieces put back together give the trimmed text, and the
// number formatting never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.h"
#include "records/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ver4;
  if (size < 2) return 0;
  const size_t width = data[0] % 64;
  const size_t split = data[1] % (size - 1);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view text = rest.substr(0, split);
  const std::string_view pattern = rest.substr(split);

  if (LeftBytes(text, width).size() > width) std::abort();
  if (FixedBytes(text, width).size() != width) std::abort();

  const std::string_view trimmed = TrimmedView(text);
  if (Trim(text) != trimmed) std::abort();
  std::vector<std::string> pieces = WrapBytes(text, width);
  if (pieces.empty()) std::abort();
  std::string joined;
  WrapCursor cursor(text, width);
  size_t i = 0;
  for (std::string_view piece; cursor.Next(&piece); ++i) {
    if (i >= pieces.size() || pieces[i] != std::string(piece) + std::string(cursor.pad(), ' ')) {
      std::abort();
    }
    // Only a character wider than the width makes a piece wider than it.
    if (piece.size() > width && piece.size() > 2) std::abort();
    joined.append(piece);
  }
  if (i != pieces.size() || joined != trimmed) std::abort();

  (void)RightJustify(text, width);
  (void)LeftJustify(text, width);
  const double value = NumericValue(text);
  (void)NumberText(value);
  if (DecimalField(width, value).size() != width) std::abort();
  if (DecimalField(width, text).size() != width) std::abort();
  (void)FormatPattern(value, pattern);
  (void)FormatPattern(text, pattern);
  return 0;
}
