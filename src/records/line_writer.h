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
  // The buffer is kFirstBuffer at first: a data set has dozens of outputs,
  // most of them a few lines long. One that outgrows it gets kBufferSize at
  // once rather than a string of doublings, each a large allocation that
  // makes the allocator gather its free memory again: the buffer lives only
  // while its step writes (see Flush), a few of them at a time. It is made
  // at the first item, so an output that stays empty takes none.
  static constexpr size_t kFirstBuffer = 512;

  explicit LineWriter(PendingFile* out) : out_(out) {}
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

  // Hands the buffered bytes to the file and gives the buffer back; call
  // before the file is finished. An output is written by one step, which
  // flushes it at its end: its buffer goes then, on the thread that made
  // it, and not with the data set's commit on another thread, where a
  // buffer freed costs the allocator a lock and leaves its memory to be
  // gathered again. Writing on after a flush makes a new buffer.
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
  // Hands the buffered bytes to the file, keeping the buffer.
  Status HandOver();

  PendingFile* out_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  Status status_;
};

}  // namespace ver4
