/*
 * Confines calls by path to one folder by comparing texts, then hands the unchanged path to the
 * target. Inside lets through entries directly in dir_, IsFolder the folder itself, and a refusal
 * returns before the target is asked. SyncAll passes without a check. The pin is owned but never
 * called, and goes with the PathFolder.
 */
#include "platform/path_folder.h"

#include <string_view>
#include <utility>

#include "platform/path.h"

namespace ver4 {

namespace {

class HeldFolder : public FolderPin {
 public:
  explicit HeldFolder(std::unique_ptr<FileSystem> folder) : folder_(std::move(folder)) {}

 private:
  // Never read: it is here so that the folder object lives as long as the pin.
  std::unique_ptr<FileSystem> folder_;
};

}  // namespace

std::unique_ptr<FolderPin> HoldFolder(std::unique_ptr<FileSystem> folder) {
  return std::make_unique<HeldFolder>(std::move(folder));
}

bool ComponentsBelowRoot(const std::string& root, const std::string& dir, std::string* rest) {
  // Trimmed so that a root given as "/" becomes "", and "/a" then gives "a".
  const std::string_view top = TrimTrailingSeparators(root);
  if (dir == top) {
    rest->clear();
    return true;
  }
  // The length test comes first to keep dir[top.size()] in range. The separator test keeps out
  // names that only share a prefix: under "/data", "/data/a/b" gives "a/b", but "/database" has
  // 'b' at index 5 and is refused.
  if (dir.size() <= top.size() || dir.compare(0, top.size(), top) != 0 ||
      !IsPathSeparator(dir[top.size()])) {
    return false;
  }
  rest->assign(dir, top.size() + 1);
  return true;
}

Status SwappedFolder(const std::string& dir) {
  return Status::IoError(DisplayPath(dir),
                         "調べた後にフォルダが別のもの（リンク、別のフォルダなど）に"
                         "置き換えられたため、変換しませんでした");
}

bool IsEntryOf(const std::string& dir, const std::string& path, std::string* name) {
  const PathParts parts = SplitPathView(path);
  // The folder part must equal `dir` exactly: for "/data", "/data/X1.txt" passes, but
  // "/data/sub/X1.txt" has the folder part "/data/sub". The name is empty when the path ends in a
  // separator.
  if (parts.name.empty() || parts.name == "." || parts.name == ".." || parts.dir != dir) {
    return false;
  }
  name->assign(parts.name);
  return true;
}

bool IsSameFolderText(const std::string& dir, const std::string& other) {
  // The second test matches the root as "" or "/". Trailing separators are not trimmed, so
  // "/data/" is not "/data".
  return other == dir || FolderPath(other) == FolderPath(dir);
}

Status OutsideFolder(const std::string& path) {
  return Status::Invalid(path, "データのフォルダの外にあるため、扱いません");
}

PathFolder::PathFolder(FileSystem* target, std::string dir, std::unique_ptr<FolderPin> pin)
    : FileSystemWrapper(target), dir_(std::move(dir)), pin_(std::move(pin)) {}

Status PathFolder::Inside(const std::string& path) const {
  std::string name;
  return IsEntryOf(dir_, path, &name) ? Status::Ok() : OutsideFolder(path);
}

Status PathFolder::IsFolder(const std::string& dir) const {
  return IsSameFolderText(dir_, dir) ? Status::Ok() : OutsideFolder(dir);
}

Status PathFolder::GetFileSize(const std::string& path, uint64_t* size) {
  Status s = Inside(path);
  return s.ok() ? target()->GetFileSize(path, size) : s;
}

Status PathFolder::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  Status s = IsFolder(dir);
  return s.ok() ? target()->ListDirectory(dir, entries) : s;
}

Status PathFolder::ListDirectoryForWalk(const std::string& dir,
                                        std::span<const std::string_view> sized,
                                        std::vector<DirEntry>* entries) {
  Status s = IsFolder(dir);
  return s.ok() ? target()->ListDirectoryForWalk(dir, sized, entries) : s;
}

Status PathFolder::OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  Status s = Inside(path);
  return s.ok() ? target()->OpenForRead(path, file) : s;
}

Status PathFolder::CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) {
  Status s = Inside(path);
  return s.ok() ? target()->CreateWritable(path, file) : s;
}

// PendingFile makes its temporary files through this call; they stand beside the final name, so
// they meet the same folder test.
Status PathFolder::CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) {
  Status s = Inside(path);
  return s.ok() ? target()->CreateNewWritable(path, file) : s;
}

Status PathFolder::OpenForReadNoFollow(const std::string& path,
                                       std::unique_ptr<ReadableFile>* file) {
  Status s = Inside(path);
  return s.ok() ? target()->OpenForReadNoFollow(path, file) : s;
}

Status PathFolder::RenameFile(const std::string& from, const std::string& to) {
  Status s = Inside(from);
  // Both ends must be in the folder, or a rename could carry a file out of it.
  if (s.ok()) s = Inside(to);
  return s.ok() ? target()->RenameFile(from, to) : s;
}

Status PathFolder::RemoveFile(const std::string& path) {
  Status s = Inside(path);
  return s.ok() ? target()->RemoveFile(path) : s;
}

Status PathFolder::GetFileInfo(const std::string& path, FileInfo* info) {
  Status s = IsFolder(path);
  // A path that is not the folder is tried as an entry, and this result replaces the first
  // refusal.
  if (!s.ok()) s = Inside(path);
  return s.ok() ? target()->GetFileInfo(path, info) : s;
}

Status PathFolder::SyncDirectory(const std::string& dir) {
  Status s = IsFolder(dir);
  return s.ok() ? target()->SyncDirectory(dir) : s;
}

// The files may be of other folders (a commit flushes its masters with its
// outputs); they are open already, and no name is looked up.
Status PathFolder::SyncAll(std::span<WritableFile* const> files) {
  return target()->SyncAll(files);
}

Status PathFolder::OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) {
  Status s = Inside(path);
  return s.ok() ? target()->OpenForAppend(path, file) : s;
}

// Refused for any path, an entry of the folder included.
Status PathFolder::MakeDirectory(const std::string& path) { return OutsideFolder(path); }

Status PathFolder::TryLock(const std::string& path, LockFileKind kind,
                           std::unique_ptr<FileLock>* lock) {
  Status s = Inside(path);
  return s.ok() ? target()->TryLock(path, kind, lock) : s;
}

Status PathFolder::IsLocked(const std::string& path, bool* held) {
  Status s = Inside(path);
  return s.ok() ? target()->IsLocked(path, held) : s;
}

Status PathFolder::ResolveName(const std::string& path, std::string* actual) {
  Status s = Inside(path);
  // Runs FileSystem's own version on this object, not the target's, so calls it makes to the
  // methods overridden here meet their checks.
  return s.ok() ? FileSystem::ResolveName(path, actual) : s;
}

Status PathFolder::OpenFolder(const std::string& root, const std::string& dir,
                              std::unique_ptr<FileSystem>* folder) {
  // Only what lies below the folder, asked as the root. The target goes by
  // path: it opens and holds the folder as it does for anyone.
  std::string rest;
  // `root` must be this folder: with "/data", a request from "/" fails even for "/data/a". `dir`
  // may be the folder itself, and `rest` goes unused.
  if (!IsSameFolderText(dir_, root) || !ComponentsBelowRoot(dir_, dir, &rest)) {
    return OutsideFolder(dir);
  }
  return target()->OpenFolder(root, dir, folder);
}

}  // namespace ver4
