// Decoding one Shift-JIS character at a time, for messages that show data
// text: each platform brings its own converter (iconv, or the Windows code
// page tables).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ver4 {

class Cp932CharDecoder {
 public:
  Cp932CharDecoder();
  ~Cp932CharDecoder();
  Cp932CharDecoder(const Cp932CharDecoder&) = delete;
  Cp932CharDecoder& operator=(const Cp932CharDecoder&) = delete;

  // Appends the UTF-8 form of the one character `ch` (one or two bytes) to
  // *out; false, leaving *out as it was, when it does not decode.
  bool Append(std::string_view ch, std::string* out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ver4
