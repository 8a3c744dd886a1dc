/*
 * Handles what the inline Put cannot: growing the buffer, emptying it into the file and passing
 * large items straight through. Once an Append fails, status_ keeps that error and later bytes are
 * discarded.
 */
#include "records/line_writer.h"

#include <utility>

namespace ver4 {

Status LineWriter::HandOver() {
  if (size_ > 0 && status_.ok()) status_ = out_->Append(std::string_view(buffer_.get(), size_));
  size_ = 0;
  return status_;
}

Status LineWriter::Flush() {
  (void)HandOver();  // errors stick in status()
  buffer_.reset();
  capacity_ = 0;
  return status_;
}

LineWriter& LineWriter::PutBeyondBuffer(std::string_view item) {
  if (size_ + item.size() > kBufferSize) (void)HandOver();  // errors stick in status()
  if (item.size() >= kBufferSize) {
    // Buffered bytes go first to keep the output in order.
    if (HandOver().ok()) status_ = out_->Append(item);
    return *this;
  }
  // A first item of 600 bytes skips the small buffer and gets kBufferSize at once.
  const size_t capacity =
      capacity_ == 0 && item.size() <= kFirstBuffer ? kFirstBuffer : kBufferSize;
  if (capacity != capacity_) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    std::copy_n(buffer_.get(), size_, bigger.get());
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::copy_n(item.data(), item.size(), buffer_.get() + size_);
  size_ += item.size();
  return *this;
}

}  // namespace ver4
