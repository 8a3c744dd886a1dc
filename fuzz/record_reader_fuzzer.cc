// The text and record readers over any bytes: fields, whole lines and
// records of any width, with no read past the input and every record read
// in a bounded number of steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "records/record_reader.h"
#include "records/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ver4;
  if (size == 0) return 0;
  // The first byte chooses the record width (1 to 100) and the reading mode.
  const int n = data[0] % 100 + 1;
  const bool by_lines = (data[0] & 0x80) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TextReader text;
  text.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), "fuzz");
  std::string s;
  size_t reads = 0;
  uint64_t last = 0;
  while (by_lines ? text.ReadLine(&s) : text.ReadField(&s)) {
    // Every successful read consumes at least one byte.
    if (text.remaining() > bytes.size() || (reads > 0 && text.position() <= last)) std::abort();
    if (s.size() > bytes.size()) std::abort();
    last = text.position();
    if (++reads > bytes.size() + 1) std::abort();
  }

  RecordReader records;
  records.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), "fuzz");
  size_t count = 0;
  while (records.ReadRecord(n)) {
    for (int i = 1; i <= n; ++i) {
      if (records.Field(i).size() > bytes.size()) std::abort();
    }
    if (++count > bytes.size()) std::abort();
  }
  return 0;
}
