/*
 * Front-codes a sequence of paths into one byte string; a lookup replays entries from the nearest
 * one stored whole, so it costs at most sixteen decodes.
 */
#include "scan/data_set_list.h"

#include <algorithm>

namespace ver4 {

namespace {

// Low seven bits go first, the high bit marking more to come: 300 becomes AC 02.
void PutLength(std::string* out, size_t n) {
  for (; n >= 0x80; n >>= 7) out->push_back(static_cast<char>((n & 0x7f) | 0x80));
  out->push_back(static_cast<char>(n));
}

size_t TakeLength(const std::string& in, size_t* at) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = static_cast<unsigned char>(in[(*at)++]);
    n |= static_cast<size_t>(b & 0x7f) << shift;
    if (b < 0x80) return n;
  }
}

}  // namespace

void DataSetList::Add(std::string_view dir) {
  size_t shared = 0;
  if (size_ % kRestartEvery == 0) {
    restarts_.push_back(static_cast<uint32_t>(bytes_.size()));
  } else {
    const size_t most = std::min(last_.size(), dir.size());
    while (shared < most && last_[shared] == dir[shared]) ++shared;
  }
  // Still 0 at a restart, so decoding can begin there without an earlier path.
  PutLength(&bytes_, shared);
  PutLength(&bytes_, dir.size() - shared);
  bytes_.append(dir.substr(shared));
  last_.assign(dir);
  ++size_;
}

std::string DataSetList::operator[](size_t i) const {
  std::string dir;
  size_t at = restarts_[i / kRestartEvery];
  for (size_t k = i - i % kRestartEvery; k <= i; ++k) {
    const size_t shared = TakeLength(bytes_, &at);
    const size_t rest = TakeLength(bytes_, &at);
    // Cuts the previous path down to the shared prefix.
    dir.resize(shared);
    dir.append(bytes_, at, rest);
    at += rest;
  }
  return dir;
}

}  // namespace ver4
