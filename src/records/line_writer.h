// Buffered writing of CR LF lines into a pending output file. Items are put
// out back to back; nothing is added between them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/pending_file.h"

namespace ver4 {

class LineWriter {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;
  // The buffer grows with what is written, from kFirstBuffer up to
  // kBufferSize (doubling from a power of two ends there exactly): a data set
  // has dozens of outputs, most of them a few lines long.
  static constexpr size_t kFirstBuffer = 512;

  explicit LineWriter(PendingFile* out)
      : out_(out), buffer_(new char[kFirstBuffer]), capacity_(kFirstBuffer) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  LineWriter& Put(std::string_view item) {
    // Called for every item of every line: the common case stays inline.
    // (copy_n rather than memcpy: an empty view may have no data at all.)
    if (item.size() <= capacity_ - size_) {
      std::copy_n(item.data(), item.size(), buffer_.get() + size_);
      size_ += item.size();
      return *this;
    }
    return PutBeyondBuffer(item);
  }
  // Ends the line with CR LF.
  LineWriter& EndLine() { return Put("\r\n"); }
  // One whole line.
  LineWriter& Line(std::string_view text) { return Put(text).EndLine(); }

  // Hands the buffered bytes to the file; call before the file is finished.
  // Errors stick: see status().
  Status Flush();
  const Status& status() const { return status_; }
  // Bytes put but not yet handed to the file.
  size_t buffered() const { return size_; }
  // Memory the buffer holds now.
  size_t buffer_capacity() const { return capacity_; }

 private:
  // Put for an item that does not fit in the buffer as it is: the buffer
  // grows, or is flushed first, or a large item goes to the file as it is,
  // never copied into the buffer.
  LineWriter& PutBeyondBuffer(std::string_view item);

  PendingFile* out_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t size_ = 0;
  Status status_;
};

}  // namespace ver4
