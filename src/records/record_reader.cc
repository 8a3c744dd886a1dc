/*
 * Cuts a text file into records by calling TextReader::ReadField n times for each, so a line end
 * separates fields just as a comma does and a short line is filled up from the next.
 */
#include "records/record_reader.h"

#include <memory>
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
  for (std::string& f : FieldBuf) f.clear();
  record_start_ = kEnd;
  in_.Open(std::move(file), size, std::move(path));
}

bool RecordReader::ReadRecord(int n) {
  // After the one record of "a,b", CR LF, 0x1A, 5 of 6 bytes are consumed, so the lone end mark
  // starts no second record.
  if (!in_.is_open() || in_.remaining() < 2 || !in_.status().ok()) {
    record_start_ = kEnd;
    return false;
  }
  record_start_ = static_cast<int64_t>(in_.position());
  for (int i = 1; i <= n; ++i) in_.ReadField(&FieldBuf[i]);
  if (!in_.status().ok()) {
    record_start_ = kEnd;
    return false;
  }
  return true;
}

}  // namespace ver4
