// Buffered writing of CR LF lines into a pending output file. Items are put
// out back to back; nothing is added between them.
#pragma once

#include <string>
#include <string_view>

#include "platform/pending_file.h"

namespace ver4 {

class LineWriter {
 public:
  // The first buffer is small; it doubles as needed, so that from a power of
  // two it ends at exactly kBufferSize.
  explicit LineWriter(PendingFile* out) : out_(out) { buffer_.reserve(kFirstBuffer); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  LineWriter& Put(std::string_view item) {
    // The buffer grows with what is written, up to kBufferSize: a data set
    // has dozens of outputs, most of them a few lines long.
    if (buffer_.size() + item.size() > kBufferSize) (void)Flush();  // errors stick in status()
    // A large item goes to the file as it is, never copied into the buffer.
    if (item.size() >= kBufferSize) return PutDirect(item);
    buffer_.append(item);
    return *this;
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
  size_t buffered() const { return buffer_.size(); }
  // Memory the buffer holds now.
  size_t buffer_capacity() const { return buffer_.capacity(); }
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kFirstBuffer = 512;

 private:
  LineWriter& PutDirect(std::string_view item);

  PendingFile* out_;
  std::string buffer_;
  Status status_;
};

}  // namespace ver4
