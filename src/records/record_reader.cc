#include "records/record_reader.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace ver4 {

Status OpenTextFile(FileSystem* fs, const std::string& path, TextReader* reader) {
  uint64_t size = 0;
  Status s = fs->GetFileSize(path, &size);
  if (!s.ok()) return s;
  std::unique_ptr<ReadableFile> file;
  s = fs->OpenForRead(path, &file);
  if (!s.ok()) return s;
  reader->Open(std::move(file), size, path);
  return Status::Ok();
}

void RecordReader::Open(std::unique_ptr<ReadableFile> file, uint64_t size, std::string path) {
  for (Record& r : records_) {
    r.bytes.clear();
    r.in_buffer = false;
    r.count = 0;
  }
  record_start_ = kEnd;
  in_.Open(std::move(file), size, std::move(path));
}

bool RecordReader::ReadRecord(int n) {
  if (!in_.is_open() || in_.remaining() < 2 || !in_.status().ok()) {
    record_start_ = kEnd;
    return false;
  }
  const uint64_t start = in_.position();
  Record& last = records_[current_];
  Record& next = records_[1 - current_];
  // A record as wide as the last one or wider takes nothing from it.
  bool read = last.count <= n && ReadInBuffer(n, &next);
  if (!read) {
    in_.RewindTo(start);
    // The copying read may move the buffer under the last record's views.
    if (last.in_buffer) Keep(&last);
    read = ReadCopied(n, last, &next);
  }
  if (!read) {
    record_start_ = kEnd;
    return false;
  }
  current_ = 1 - current_;
  record_start_ = static_cast<int64_t>(start);
  return true;
}

bool RecordReader::ReadInBuffer(int n, Record* next) {
  if (!in_.FieldsInBuffer(std::span(next->field).subspan(1, static_cast<size_t>(n)))) return false;
  next->in_buffer = true;
  next->count = n;
  return true;
}

bool RecordReader::ReadCopied(int n, const Record& last, Record* next) {
  if (next->bytes.capacity() > kKeptCapacity) {
    std::string().swap(next->bytes);
  } else {
    next->bytes.clear();
  }
  // Where each field stands in bytes; the views are made once bytes no
  // longer grows.
  std::array<size_t, kMaxFields + 1> begin;
  // A field that fails to be read means the end of the file (every later
  // one fails the same way) or an error.
  int read = 0;
  while (read < n) {
    const size_t at = next->bytes.size();
    if (!in_.AppendField(&next->bytes)) break;
    begin[++read] = at;
  }
  if (!in_.status().ok()) return false;
  const int count = std::max(read, last.count);
  for (int i = read + 1; i <= count; ++i) {
    begin[i] = next->bytes.size();
    next->bytes.append(last.field[i]);
  }
  for (int i = 1; i <= count; ++i) {
    const size_t end = i < count ? begin[i + 1] : next->bytes.size();
    next->field[i] = std::string_view(next->bytes).substr(begin[i], end - begin[i]);
  }
  next->in_buffer = false;
  next->count = count;
  return true;
}

void RecordReader::Keep(Record* r) {
  std::string bytes;
  for (int i = 1; i <= r->count; ++i) bytes.append(r->field[i]);
  r->bytes = std::move(bytes);
  size_t at = 0;
  for (int i = 1; i <= r->count; ++i) {
    r->field[i] = std::string_view(r->bytes).substr(at, r->field[i].size());
    at += r->field[i].size();
  }
  r->in_buffer = false;
}

}  // namespace ver4
