#include "records/record_reader.h"

#include <memory>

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

Status RecordReader::OpenIfPresent(const std::string& path, bool* present) {
  *present = false;
  in_.Close();
  for (std::string& f : FieldBuf) f.clear();

  uint64_t size = 0;
  Status s = fs_->GetFileSize(path, &size);
  if (s.IsNotFound()) return Status::Ok();
  if (!s.ok()) return s;
  if (size == 0) {
    // An empty input means "no data"; it goes, as the older release expects.
    // Failing to remove it loses nothing, so that is not an error.
    fs_->RemoveFile(path);
    return Status::Ok();
  }
  std::unique_ptr<ReadableFile> file;
  s = fs_->OpenForRead(path, &file);
  if (!s.ok()) return s;
  in_.Open(std::move(file), size, path);
  *present = true;
  return Status::Ok();
}

bool RecordReader::ReadRecord(int n, int slot) {
  if (!in_.is_open() || in_.remaining() < 2 || !in_.status().ok()) {
    RecordPos[slot] = kEnd;
    return false;
  }
  RecordPos[slot] = static_cast<int64_t>(in_.position());
  for (int i = 1; i <= n; ++i) in_.ReadField(&FieldBuf[i]);
  if (!in_.status().ok()) {
    RecordPos[slot] = kEnd;
    return false;
  }
  return true;
}

}  // namespace ver4
