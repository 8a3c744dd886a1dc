/*
 * Keeps each file as a shared byte string in a map keyed by path, beside a set of folder paths,
 * with one mutex over all of it. Open readers and writers hold the same string and mutex, so they
 * go on working after the file is renamed or removed, and a write is seen by the next read. Locks
 * and denied access are tied to the string and not to the path, which is how they follow a file
 * that moves. The mutex is not recursive: a call takes it once and then uses only helpers that
 * expect it held.
 */
#include "testing/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/path_folder.h"
#include "platform/system_error.h"

namespace ver4::test {

namespace {

using Guard = std::lock_guard<std::mutex>;

// Shares ownership of the mutex and the bytes, so a reader stays usable even after the file system
// object is gone.
class MemoryReadable : public ReadableFile {
 public:
  MemoryReadable(std::shared_ptr<std::mutex> mu, std::shared_ptr<std::string> bytes)
      : mu_(std::move(mu)), bytes_(std::move(bytes)) {}
  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
    Guard guard(*mu_);
    *got = 0;
    // Reading at or past the end is no error, it just gets 0 bytes. Returning here also keeps the
    // unsigned subtraction below from wrapping. With 10 bytes, offset 8 and n 16, the read gets 2.
    if (offset >= bytes_->size()) return Status::Ok();
    *got = std::min<uint64_t>(n, bytes_->size() - offset);
    std::memcpy(buf, bytes_->data() + offset, *got);
    return Status::Ok();
  }

 private:
  std::shared_ptr<std::mutex> mu_;
  std::shared_ptr<std::string> bytes_;
};

class MemoryWritable : public WritableFile {
 public:
  MemoryWritable(std::shared_ptr<std::mutex> mu, std::shared_ptr<std::string> bytes,
                 std::string path)
      : mu_(std::move(mu)), bytes_(std::move(bytes)), path_(std::move(path)) {}
  Status Append(std::string_view data) override {
    if (closed_) return SystemErrorStatus(path_, SystemError::kFileClosed);
    Guard guard(*mu_);
    // Goes to the end as it is now, not as it was at the open, so appends of two writers follow
    // one another whole.
    bytes_->append(data);
    return Status::Ok();
  }
  Status Sync() override {
    if (closed_) return SystemErrorStatus(path_, SystemError::kFileClosed);
    return Status::Ok();
  }
  // Nothing is left to flush, as Append has already changed the shared string. A second Close
  // fails like any other use of a closed file.
  Status Close() override {
    if (closed_) return SystemErrorStatus(path_, SystemError::kFileClosed);
    closed_ = true;
    return Status::Ok();
  }

 private:
  std::shared_ptr<std::mutex> mu_;
  std::shared_ptr<std::string> bytes_;
  std::string path_;
  bool closed_ = false;
};

Status Missing(const std::string& path) {
  return Status::NotFound(path, "ファイルが見つかりません");
}

Status AccessDenied(const std::string& path) {
  return SystemErrorStatus(path, SystemError::kAccessDenied);
}

}  // namespace

MemoryFileSystem::MemoryFileSystem(std::string settings_dir)
    : settings_dir_(std::move(settings_dir)) {
  // The root has to be there from the start: MakeDirectory demands an existing parent, so without
  // it no folder could ever be made.
  dirs_.insert("/");
}

// Every key of files_ and dirs_ has this form, so look up nothing without it. "/a//" becomes "/a"
// and "/" stays; doubled separators inside a path, "." and ".." are left as they are.
std::string MemoryFileSystem::Normal(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool MemoryFileSystem::ParentExists(const std::string& path) const {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  // An empty folder part means that the entry lies directly in the root.
  return IsDir(dir.empty() ? "/" : dir);
}

void MemoryFileSystem::Put(const std::string& path, std::string bytes) {
  std::string dir, name;
  // The folders are made before the mutex is taken, because MakeDirectory takes it too.
  SplitPath(Normal(path), &dir, &name);
  (void)MakeDirectories(dir.empty() ? "/" : dir);
  Guard guard(*mu_);
  // A new string, not new contents for the old one: readers already open keep the old bytes, and a
  // lock or denial on the old string does not pass to this file.
  files_[Normal(path)] = std::make_shared<std::string>(std::move(bytes));
}

const std::string* MemoryFileSystem::Get(const std::string& path) const {
  Guard guard(*mu_);
  auto it = files_.find(Normal(path));
  return it == files_.end() ? nullptr : it->second.get();
}

std::vector<std::string> MemoryFileSystem::Files() const {
  Guard guard(*mu_);
  std::vector<std::string> out;
  for (const auto& [path, bytes] : files_) out.push_back(path);
  return out;
}

void MemoryFileSystem::DenyAccess(const std::string& path) {
  Guard guard(*mu_);
  auto it = files_.find(Normal(path));
  // The set shares ownership of the string, so its address cannot come back as that of another
  // file. A path with no file is ignored.
  if (it != files_.end()) denied_.insert(it->second);
}

Status MemoryFileSystem::GetFileSize(const std::string& path, uint64_t* size) {
  Guard guard(*mu_);
  auto it = files_.find(Normal(path));
  if (it == files_.end()) {
    // A folder is NotFound here, while opening one for reading gives IoError.
    if (IsDir(Normal(path))) return Status::NotFound(path, "ファイルではなくフォルダです");
    return Missing(path);
  }
  *size = it->second->size();
  return Status::Ok();
}

Status MemoryFileSystem::GetFileInfo(const std::string& path, FileInfo* info) {
  Guard guard(*mu_);
  *info = FileInfo{};
  const std::string p = Normal(path);
  auto it = files_.find(p);
  if (it != files_.end()) {
    info->kind = EntryKind::kFile;
    info->size = it->second->size();
    return Status::Ok();
  }
  if (IsDir(p)) {
    info->kind = EntryKind::kDirectory;
    return Status::Ok();
  }
  return Missing(path);
}

Status MemoryFileSystem::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  Guard guard(*mu_);
  entries->clear();
  const std::string d = Normal(dir);
  if (!IsDir(d))
    return files_.count(d) ? Status::NotFound(dir, "フォルダではありません") : Missing(dir);
  // The root already ends in the separator; adding another would match nothing.
  const std::string prefix = d == "/" ? "/" : d + "/";
  // Takes entries one level down only: for "/a/" that is "/a/b", but neither "/a/b/c" nor "/ab".
  // The size check keeps the root from being listed in itself.
  auto direct = [&](const std::string& p) {
    return p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
           p.find('/', prefix.size()) == std::string::npos;
  };
  // Files come first and folders after them, each group in byte order, so the whole list is not
  // sorted.
  for (const auto& [path, bytes] : files_) {
    if (direct(path))
      entries->push_back({path.substr(prefix.size()), EntryKind::kFile, bytes->size()});
  }
  for (const std::string& path : dirs_) {
    if (direct(path)) entries->push_back({path.substr(prefix.size()), EntryKind::kDirectory, 0});
  }
  return Status::Ok();
}

Status MemoryFileSystem::OpenFolder(const std::string&, const std::string& dir,
                                    std::unique_ptr<FileSystem>* folder) {
  Guard guard(*mu_);
  const std::string d = Normal(FolderPath(dir));
  if (!IsDir(d)) {
    return files_.count(d) ? SwappedFolder(dir) : Missing(dir);
  }
  *folder = std::make_unique<PathFolder>(this, dir);
  return Status::Ok();
}

Status MemoryFileSystem::OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  Guard guard(*mu_);
  auto it = files_.find(Normal(path));
  if (it == files_.end()) {
    if (IsDir(Normal(path))) return Status::IoError(path, "ファイルではなくフォルダです");
    return Missing(path);
  }
  // Checked at the open only; a reader obtained before DenyAccess goes on reading.
  if (Denied(it->second)) return AccessDenied(path);
  *file = std::make_unique<MemoryReadable>(mu_, it->second);
  return Status::Ok();
}

Status MemoryFileSystem::OpenForReadNoFollow(const std::string& path,
                                             std::unique_ptr<ReadableFile>* file) {
  return OpenForRead(path, file);  // there are no links here
}

// Makes all its checks before it changes anything, so a refused open neither creates nor empties a
// file. The exclusive check comes before the denied one: a denied file at the name is reported as
// a name already taken.
Status MemoryFileSystem::OpenWritableLocked(const std::string& path, bool truncate, bool exclusive,
                                            std::unique_ptr<WritableFile>* file) {
  const std::string p = Normal(path);
  if (IsDir(p)) return Status::IoError(path, "ファイルではなくフォルダです");
  if (!ParentExists(p)) return Missing(path);
  auto it = files_.find(p);
  if (it != files_.end() && exclusive) return Status::IoError(path, "同じ名前のものが既にあります");
  if (it != files_.end() && Denied(it->second)) return AccessDenied(path);
  if (it == files_.end()) it = files_.emplace(p, std::make_shared<std::string>()).first;
  // Empties the string in place, so readers already open see the file shrink.
  if (truncate) it->second->clear();
  *file = std::make_unique<MemoryWritable>(mu_, it->second, path);
  return Status::Ok();
}

Status MemoryFileSystem::OpenWritable(const std::string& path, bool truncate, bool exclusive,
                                      std::unique_ptr<WritableFile>* file) {
  Guard guard(*mu_);
  return OpenWritableLocked(path, truncate, exclusive, file);
}

Status MemoryFileSystem::CreateWritable(const std::string& path,
                                        std::unique_ptr<WritableFile>* file) {
  return OpenWritable(path, true, false, file);
}

Status MemoryFileSystem::CreateNewWritable(const std::string& path,
                                           std::unique_ptr<WritableFile>* file) {
  return OpenWritable(path, true, true, file);
}

Status MemoryFileSystem::OpenForAppend(const std::string& path,
                                       std::unique_ptr<WritableFile>* file) {
  return OpenWritable(path, false, false, file);
}

Status MemoryFileSystem::RenameFile(const std::string& from, const std::string& to) {
  Guard guard(*mu_);
  auto it = files_.find(Normal(from));
  if (it == files_.end()) return Missing(from);
  const std::string t = Normal(to);
  if (IsDir(t)) return Status::IoError(to, "ファイルではなくフォルダです");
  if (!ParentExists(t)) return Missing(to);
  // Keeps the bytes alive across the erase. Taking the source out before storing the target also
  // makes a rename onto itself harmless, and an existing target is replaced.
  Bytes bytes = it->second;
  files_.erase(it);
  files_[t] = std::move(bytes);
  return Status::Ok();
}

Status MemoryFileSystem::RemoveFile(const std::string& path) {
  Guard guard(*mu_);
  // Drops only the name; open files and locks still hold the string.
  if (files_.erase(Normal(path)) == 0) {
    if (IsDir(Normal(path))) return Status::IoError(path, "ファイルではなくフォルダです");
    return Missing(path);
  }
  return Status::Ok();
}

namespace {

class MemoryLock : public FileLock {
 public:
  MemoryLock(std::shared_ptr<std::mutex> mu, std::set<const std::string*>* locked,
             std::shared_ptr<std::string> bytes, std::function<void()> remove)
      : mu_(std::move(mu)), locked_(locked), bytes_(std::move(bytes)), remove_(std::move(remove)) {}
  // May run on another thread than the one that took the lock.
  ~MemoryLock() override {
    Guard guard(*mu_);
    if (remove_) remove_();
    // Must come before bytes_ is released: the set holds bare addresses, and a freed one could be
    // reused by a new file that would then look locked.
    locked_->erase(bytes_.get());
  }

 private:
  std::shared_ptr<std::mutex> mu_;
  std::set<const std::string*>* locked_;
  std::shared_ptr<std::string> bytes_;
  std::function<void()> remove_;  // called with mu_ held
};

}  // namespace

// A kOwn lock must create its file, so an existing one is an error even when nobody holds it, and
// releasing the lock deletes the file. Other kinds open or create the file, keep its contents and
// leave it in place.
Status MemoryFileSystem::TryLock(const std::string& path, LockFileKind kind,
                                 std::unique_ptr<FileLock>* lock) {
  const bool own = kind == LockFileKind::kOwn;
  Guard guard(*mu_);
  std::unique_ptr<WritableFile> file;
  // A folder or a file this account may not write at the name: an error
  // that is neither Busy nor Unsupported, as on a real file system.
  Status s = OpenWritableLocked(path, /*truncate=*/false, /*exclusive=*/own, &file);
  if (!s.ok()) return s;
  const std::string p = Normal(path);
  Bytes bytes = files_[p];
  if (locked_.count(bytes.get()) > 0) {
    return SystemErrorStatus(path, SystemError::kLockHeld);
  }
  locked_.insert(bytes.get());
  std::function<void()> remove;
  if (own) {
    // Deletes the file only while the name still leads to the same string. If it was renamed, or
    // Put replaced it, whatever now has the name stays.
    remove = [this, p, bytes] {
      auto it = files_.find(p);
      if (it != files_.end() && it->second == bytes) files_.erase(it);
    };
  }
  *lock = std::make_unique<MemoryLock>(mu_, &locked_, std::move(bytes), std::move(remove));
  return Status::Ok();
}

Status MemoryFileSystem::IsLocked(const std::string& path, bool* held) {
  Guard guard(*mu_);
  *held = false;
  auto it = files_.find(Normal(path));
  if (it == files_.end()) return Missing(path);
  if (Denied(it->second)) return AccessDenied(path);
  *held = locked_.count(it->second.get()) > 0;
  return Status::Ok();
}

Status MemoryFileSystem::MakeDirectory(const std::string& path) {
  Guard guard(*mu_);
  const std::string p = Normal(path);
  // An existing folder counts as success, so making it twice is fine; a missing parent is not
  // created.
  if (IsDir(p)) return Status::Ok();
  if (files_.count(p)) return Status::IoError(path, "同じ名前のものが既にあります");
  if (!ParentExists(p)) return Missing(path);
  dirs_.insert(p);
  return Status::Ok();
}

}  // namespace ver4::test
