#include "records/text_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "records/sjis.h"

namespace ver4 {

Status MemoryFile::ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) {
  *got = 0;
  if (offset >= bytes_.size()) return Status::Ok();
  size_t take = std::min<uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buf, bytes_.data() + offset, take);
  *got = take;
  return Status::Ok();
}


void TextReader::Open(std::unique_ptr<ReadableFile> file, uint64_t size, std::string path) {
  file_ = std::move(file);
  path_ = std::move(path);
  size_ = size;
  consumed_ = 0;
  // Small files get a small buffer; the buffer is never cleared first.
  size_t want = static_cast<size_t>(std::min<uint64_t>(size, kBufferSize));
  if (buffer_size_ < want) {
    buffer_.reset(new char[want]);
    buffer_size_ = want;
  }
  buffer_offset_ = 0;
  buffer_len_ = 0;
  status_ = Status::Ok();
}

void TextReader::Close() {
  file_.reset();
  size_ = 0;
  consumed_ = 0;
  buffer_len_ = 0;
}

int TextReader::PeekAt(size_t k) {
  uint64_t at = consumed_ + k;
  if (file_ == nullptr || at >= size_ || !status_.ok()) return -1;
  if (at < buffer_offset_ || at >= buffer_offset_ + buffer_len_) {
    buffer_offset_ = at;
    buffer_len_ = 0;
    size_t got = 0;
    Status s = file_->ReadAt(at, buffer_size_, buffer_.get(), &got);
    if (!s.ok()) {
      status_ = s;
      return -1;
    }
    if (got == 0) {
      // The file became shorter than it was when opened: what is gone is the end.
      size_ = at;
      return -1;
    }
    buffer_len_ = got;
  }
  return static_cast<unsigned char>(buffer_[at - buffer_offset_]);
}

size_t TextReader::CharAtPosition() {
  int b = Peek();
  if (b < 0) return 0;
  if (sjis::IsLeadByte(static_cast<unsigned char>(b)) && PeekAt(1) >= 0) return 2;
  return 1;
}

void TextReader::AppendChar(size_t n, std::string* out) {
  out->push_back(static_cast<char>(Peek()));
  if (n == 2) out->push_back(static_cast<char>(PeekAt(1)));
}

void TextReader::SkipLineEnd() {
  int b = Peek();
  if (b == '\r') {
    Skip(1);
    if (Peek() == '\n') Skip(1);
  } else if (b == '\n') {
    Skip(1);
  }
}

void TextReader::AppendRange(uint64_t from, uint64_t to, std::string* out) {
  uint64_t saved = consumed_;
  consumed_ = from;
  while (consumed_ < to) {
    int b = Peek();
    if (b < 0) break;
    out->push_back(static_cast<char>(b));
    Skip(1);
  }
  consumed_ = saved;
}

bool TextReader::ReadField(std::string* out) {
  if (Peek() < 0) return false;
  while (Peek() == ' ') Skip(1);

  std::string field;
  if (Peek() == '"') {
    Skip(1);
    const uint64_t start = consumed_;
    uint64_t first_line_end = 0;
    bool past_line_end = false;
    bool closed = false;
    for (size_t n = CharAtPosition(); n != 0; n = CharAtPosition()) {
      int b = Peek();
      if (n == 1 && b == '"') {
        closed = true;
        break;
      }
      if (n == 1 && IsLineEndByte(b) && !past_line_end) {
        past_line_end = true;
        first_line_end = consumed_;
      }
      if (!past_line_end) AppendChar(n, &field);
      Skip(n);
    }
    if (!status_.ok()) return false;
    if (closed) {
      // The field runs across line ends: take it whole from the file.
      if (past_line_end) {
        uint64_t quote = consumed_;
        field.clear();
        AppendRange(start, quote, &field);
      }
      Skip(1);  // the closing quote
      // Whatever follows the closing quote up to the delimiter is dropped.
      for (size_t n = CharAtPosition(); n != 0; n = CharAtPosition()) {
        int b = Peek();
        if (n == 1 && (b == ',' || IsLineEndByte(b))) break;
        Skip(n);
      }
    } else if (past_line_end) {
      // No closing quote in the rest of the file: the field ends with its line.
      consumed_ = first_line_end;
    }
  } else {
    size_t kept = 0;  // bytes up to the last character that is not a blank
    for (size_t n = CharAtPosition(); n != 0; n = CharAtPosition()) {
      int b = Peek();
      if (n == 1 && (b == ',' || IsLineEndByte(b))) break;
      AppendChar(n, &field);
      if (!(n == 1 && b == ' ')) kept = field.size();
      Skip(n);
    }
    field.resize(kept);
  }
  if (!status_.ok()) return false;

  if (Peek() == ',') {
    Skip(1);
  } else {
    SkipLineEnd();
  }
  if (!status_.ok()) return false;
  *out = std::move(field);
  return true;
}

bool TextReader::ReadLine(std::string* out) {
  if (Peek() < 0) return false;
  std::string line;
  for (size_t n = CharAtPosition(); n != 0; n = CharAtPosition()) {
    int b = Peek();
    if (n == 1 && IsLineEndByte(b)) break;
    AppendChar(n, &line);
    Skip(n);
  }
  SkipLineEnd();
  if (!status_.ok()) return false;
  *out = std::move(line);
  return true;
}

}  // namespace ver4
