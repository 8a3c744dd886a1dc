#include "records/line_writer.h"

namespace ver4 {

Status LineWriter::Flush() {
  if (!buffer_.empty() && status_.ok()) status_ = out_->Append(buffer_);
  buffer_.clear();
  return status_;
}

LineWriter& LineWriter::PutDirect(std::string_view item) {
  if (Flush().ok()) status_ = out_->Append(item);
  return *this;
}

}  // namespace ver4
