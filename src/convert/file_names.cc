/*
 * Sorts file names into data set roles by looking them up, in any ASCII letter case, in fixed
 * tables.
 */
#include "convert/file_names.h"

#include <algorithm>

#include "platform/file_system.h"

namespace ver4 {

namespace {

template <size_t N>
bool AnyOf(const std::string_view (&names)[N], std::string_view name) {
  return std::any_of(std::begin(names), std::end(names),
                     [&](std::string_view n) { return EqualsIgnoreAsciiCase(n, name); });
}

}  // namespace

bool IsDataSetInput(std::string_view name) { return AnyOf(kDataSetInputs, name); }
bool IsConsumedInput(std::string_view name) { return AnyOf(kConsumedInputs, name); }
bool IsDataSetOutput(std::string_view name) { return AnyOf(kDataSetOutputs, name); }

bool MayBeNoted(std::string_view name, uint64_t size) {
  // Tested first, so a name that is also an input is still refused.
  if (IsDataSetOutput(name)) return false;
  // X4.TXT with 5 bytes is refused; titl01.txt passes at any size.
  return IsConsumedInput(name) || (size == 0 && IsDataSetInput(name));
}

}  // namespace ver4
