#include "records/record_reader.h"

#include <algorithm>
#include <memory>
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
  const int64_t start = static_cast<int64_t>(in_.position());
  const Record& last = records_[current_];
  Record& next = records_[1 - current_];
  if (next.bytes.capacity() > kKeptCapacity) {
    std::string().swap(next.bytes);
  } else {
    next.bytes.clear();
  }
  // A field that fails to be read means the end of the file (every later
  // one fails the same way) or an error.
  int read = 0;
  while (read < n) {
    const size_t at = next.bytes.size();
    if (!in_.AppendField(&next.bytes)) break;
    ++read;
    next.begin[read] = at;
    next.size[read] = next.bytes.size() - at;
  }
  if (!in_.status().ok()) {
    record_start_ = kEnd;
    return false;
  }
  for (int i = read + 1; i <= last.count; ++i) {
    next.begin[i] = next.bytes.size();
    next.size[i] = last.size[i];
    next.bytes.append(last.bytes, last.begin[i], last.size[i]);
  }
  next.count = std::max(read, last.count);
  current_ = 1 - current_;
  record_start_ = start;
  return true;
}

}  // namespace ver4
