/*
 * Puts a fault check in front of a real file system: a call first reports its kind and path to
 * Check, and is forwarded only if that returns ok. Files opened or created here are wrapped, so
 * their reads, appends, syncs and closes go through the same Check under the path they were opened
 * by. Counts and planned faults are thus shared by the file system and its files, under one mutex.
 * Closing a file and resolving a name depart from this pattern.
 */
#include "testing/faulty_file_system.h"

#include <utility>

namespace ver4::test {

namespace {

using Op = FaultyFileSystem::Op;

class FaultyReadableFile : public ReadableFile {
 public:
  FaultyReadableFile(FaultyFileSystem* fs, std::string path, std::unique_ptr<ReadableFile> file)
      : fs_(fs), path_(std::move(path)), file_(std::move(file)) {}

  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
    Status s = fs_->Check(Op::kRead, path_);
    // A failed read reports no bytes, so a caller looking at got does not take an old count for
    // data.
    if (!s.ok()) {
      *got = 0;
      return s;
    }
    return file_->ReadAt(offset, n, buf, got);
  }
  // Passed straight on, neither counted nor failed.
  bool InfoAtOpen(FileInfo* info) const override { return file_->InfoAtOpen(info); }

 private:
  FaultyFileSystem* fs_;
  std::string path_;
  std::unique_ptr<ReadableFile> file_;
};

class FaultyWritableFile : public WritableFileWrapper {
 public:
  FaultyWritableFile(FaultyFileSystem* fs, std::string path, std::unique_ptr<WritableFile> file)
      : WritableFileWrapper(std::move(file)), fs_(fs), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    Status s = fs_->Check(Op::kAppend, path_);
    if (!s.ok()) return s;
    return WritableFileWrapper::Append(data);
  }
  Status Sync() override {
    Status s = fs_->Check(Op::kSync, path_);
    if (!s.ok()) return s;
    return WritableFileWrapper::Sync();
  }
  Status SyncData() override {
    // Shares its count with Sync: after FailNth(kSync, 2), one Sync followed by one SyncData fails
    // the SyncData.
    Status s = fs_->Check(Op::kSync, path_);
    if (!s.ok()) return s;
    return WritableFileWrapper::SyncData();
  }
  // A failed Close reports the failure but still closes the real file, as a
  // real close does: the descriptor is gone either way.
  Status Close() override {
    Status s = fs_->Check(Op::kClose, path_);
    Status c = WritableFileWrapper::Close();
    // The planned failure wins over whatever the real close returned.
    if (!s.ok()) return s;
    return c;
  }

 private:
  FaultyFileSystem* fs_;
  std::string path_;
};

}  // namespace

void FaultyFileSystem::FailNth(Op op, int n) {
  std::lock_guard<std::mutex> lock(mu_);
  Faults& f = faults(op);
  // Stored as an absolute call number: with 3 calls already counted, n = 2 stores 5, so the next
  // call passes and the one after it fails. Asking twice for the same number gives one failure.
  f.fail_at.insert(f.count + n);
}

void FaultyFileSystem::FailPath(Op op, std::string substring) {
  // Paths are compared as plain text, so the separator must be the platform's own. An empty
  // substring is found in every path and fails every call of op.
  for (char& c : substring) {
    if (c == '/') c = kPathSeparator;
  }
  std::lock_guard<std::mutex> lock(mu_);
  faults(op).substrings.push_back(std::move(substring));
}

void FaultyFileSystem::StopAt(Op op, int n) {
  std::lock_guard<std::mutex> lock(mu_);
  // There is one stop point; a later StopAt replaces it, but does not revive a file system already
  // stopped.
  stop_op_ = static_cast<int>(op);
  stop_at_ = faults(op).count + n;
}

bool FaultyFileSystem::stopped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

void FaultyFileSystem::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  // Numbering starts again from zero, also for files that are still open, since they count through
  // this object.
  faults_ = {};
  stop_op_ = -1;
  stop_at_ = 0;
  stopped_ = false;
}

int FaultyFileSystem::Count(Op op) const {
  std::lock_guard<std::mutex> lock(mu_);
  return faults_[static_cast<size_t>(op)].count;
}

Status FaultyFileSystem::Check(Op op, std::string_view path, std::string_view other_path) {
  std::lock_guard<std::mutex> lock(mu_);
  Faults& f = faults(op);
  ++f.count;
  // The count rises by one per call under the lock, so an equality test cannot skip the stop
  // point. Once set, stopped_ fails calls of every op until Reset.
  if (static_cast<int>(op) == stop_op_ && f.count == stop_at_) stopped_ = true;
  // A planned number is used up when reached: with 5 stored, the fifth call erases it and fails,
  // and the sixth passes. Substrings below are never used up and keep failing until Reset.
  bool fail = stopped_ || f.fail_at.erase(f.count) > 0;
  for (const std::string& sub : f.substrings) {
    if (path.find(sub) != std::string_view::npos ||
        (!other_path.empty() && other_path.find(sub) != std::string_view::npos)) {
      fail = true;
    }
  }
  // Only the first path is named in the error, even when other_path was the one that matched.
  if (fail) return Status::IoError(std::string(path), "テスト用の障害");
  return Status::Ok();
}

Status FaultyFileSystem::GetFileSize(const std::string& path, uint64_t* size) {
  Status s = Check(Op::kSize, path);
  if (!s.ok()) return s;
  return FileSystemWrapper::GetFileSize(path, size);
}

Status FaultyFileSystem::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  Status s = Check(Op::kList, dir);
  if (!s.ok()) {
    // Leaves no entries from an earlier listing for a caller to mistake for this one's.
    entries->clear();
    return s;
  }
  return FileSystemWrapper::ListDirectory(dir, entries);
}

Status FaultyFileSystem::OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  Status s = Check(Op::kOpen, path);
  if (!s.ok()) return s;
  // The real file goes into a local first, so that *file is replaced only once the open has
  // succeeded and the wrapper exists.
  std::unique_ptr<ReadableFile> inner;
  s = FileSystemWrapper::OpenForRead(path, &inner);
  if (!s.ok()) return s;
  *file = std::make_unique<FaultyReadableFile>(this, path, std::move(inner));
  return Status::Ok();
}

Status FaultyFileSystem::OpenForReadNoFollow(const std::string& path,
                                             std::unique_ptr<ReadableFile>* file) {
  Status s = Check(Op::kOpen, path);
  if (!s.ok()) return s;
  std::unique_ptr<ReadableFile> inner;
  s = FileSystemWrapper::OpenForReadNoFollow(path, &inner);
  if (!s.ok()) return s;
  *file = std::make_unique<FaultyReadableFile>(this, path, std::move(inner));
  return Status::Ok();
}

Status FaultyFileSystem::CreateNewWritable(const std::string& path,
                                           std::unique_ptr<WritableFile>* file) {
  Status s = Check(Op::kCreate, path);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> inner;
  s = FileSystemWrapper::CreateNewWritable(path, &inner);
  if (!s.ok()) return s;
  *file = std::make_unique<FaultyWritableFile>(this, path, std::move(inner));
  return Status::Ok();
}

Status FaultyFileSystem::CreateWritable(const std::string& path,
                                        std::unique_ptr<WritableFile>* file) {
  Status s = Check(Op::kCreate, path);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> inner;
  s = FileSystemWrapper::CreateWritable(path, &inner);
  if (!s.ok()) return s;
  *file = std::make_unique<FaultyWritableFile>(this, path, std::move(inner));
  return Status::Ok();
}

Status FaultyFileSystem::OpenForAppend(const std::string& path,
                                       std::unique_ptr<WritableFile>* file) {
  Status s = Check(Op::kCreate, path);
  if (!s.ok()) return s;
  std::unique_ptr<WritableFile> inner;
  s = FileSystemWrapper::OpenForAppend(path, &inner);
  if (!s.ok()) return s;
  *file = std::make_unique<FaultyWritableFile>(this, path, std::move(inner));
  return Status::Ok();
}

Status FaultyFileSystem::RenameFile(const std::string& from, const std::string& to) {
  // The target comes first because the error names it; the source is still matched.
  // FailPath(kRename, ".tmp") therefore fails a move of a.tmp to a, with an error naming a.
  Status s = Check(Op::kRename, to, from);
  if (!s.ok()) return s;
  return FileSystemWrapper::RenameFile(from, to);
}

Status FaultyFileSystem::RemoveFile(const std::string& path) {
  Status s = Check(Op::kDelete, path);
  if (!s.ok()) return s;
  return FileSystemWrapper::RemoveFile(path);
}

Status FaultyFileSystem::GetFileInfo(const std::string& path, FileInfo* info) {
  Status s = Check(Op::kSize, path);
  if (!s.ok()) return s;
  return FileSystemWrapper::GetFileInfo(path, info);
}

Status FaultyFileSystem::SyncDirectory(const std::string& dir) {
  Status s = Check(Op::kSyncDir, dir);
  if (!s.ok()) return s;
  return FileSystemWrapper::SyncDirectory(dir);
}

Status FaultyFileSystem::ResolveName(const std::string& path, std::string* actual) {
  // Calls the base class's version, not the wrapper's, so the lookup lists through this object's
  // ListDirectory. It has no op of its own and shows up in the counts as kList.
  return FileSystem::ResolveName(path, actual);
}

}  // namespace ver4::test
