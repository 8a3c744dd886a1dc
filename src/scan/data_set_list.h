// The data set folders a scan found, kept compactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ver4 {

// The data set directories of a run in walk order. Paths that follow one
// another in a walk share most of their text, so each keeps only what
// differs from the one before it: a drive of many thousands of data sets
// costs little memory.
class DataSetList {
 public:
  void Add(std::string_view dir);
  size_t size() const { return size_; }
  // The i-th directory added. REQUIRES: i < size().
  std::string operator[](size_t i) const;

 private:
  static constexpr size_t kRestartEvery = 16;  // entries kept whole
  // Per entry: the length it shares with the one before it and the length
  // of the rest (LEB128 each), then the rest.
  std::string bytes_;
  std::vector<uint32_t> restarts_;  // where entries 0, 16, 32, ... start
  std::string last_;
  size_t size_ = 0;
};

}  // namespace ver4
