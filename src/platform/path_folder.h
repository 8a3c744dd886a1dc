// The file system of one folder (FileSystem::OpenFolder) for a file system
// whose calls by path already reach that folder and nothing else: one held
// in memory, one that injects faults for tests, or Windows, where the
// folder and every folder above it are held open so that none can be moved
// or replaced while the folder is worked on (FolderPin).
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace ver4 {

// What keeps a folder where it is while a PathFolder works on it; released
// when the PathFolder goes.
class FolderPin {
 public:
  virtual ~FolderPin() = default;
};

// Keeps another file system's folder (its OpenFolder) open: a file system
// whose calls go by path through itself can still hold its target to the
// target's checks, and pin the folder where the target does.
std::unique_ptr<FolderPin> HoldFolder(std::unique_ptr<FileSystem> folder);

// Text of the components of `dir` below `root` (both as the scan writes
// them: no trailing separator, "" for the POSIX root), "" for the root
// itself. False when `dir` does not lie below `root`.
bool ComponentsBelowRoot(const std::string& root, const std::string& dir, std::string* rest);

// The one reason given for a folder that is a link, no folder at all, or
// another folder than the one listed, where a data set's folder was.
Status SwappedFolder(const std::string& dir);

// Checks that each call names the folder or a plain name in it, then
// forwards it to the target.
class PathFolder : public FileSystemWrapper {
 public:
  // REQUIRES: target outlives this object.
  PathFolder(FileSystem* target, std::string dir, std::unique_ptr<FolderPin> pin = nullptr);

  Status GetFileSize(const std::string& path, uint64_t* size) override;
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override;
  Status ListDirectoryForWalk(const std::string& dir, std::span<const std::string_view> sized,
                              std::vector<DirEntry>* entries) override;
  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status OpenForReadNoFollow(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status GetFileInfo(const std::string& path, FileInfo* info) override;
  Status SyncDirectory(const std::string& dir) override;
  Status SyncAll(std::span<WritableFile* const> files) override;
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status MakeDirectory(const std::string& path) override;
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override;
  Status IsLocked(const std::string& path, bool* held) override;
  Status ResolveName(const std::string& path, std::string* actual) override;
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override;

 private:
  // Ok when `path` names an entry of the folder; Invalid otherwise.
  Status Inside(const std::string& path) const;
  // Ok when `dir` is the folder itself.
  Status IsFolder(const std::string& dir) const;

  std::string dir_;
  std::unique_ptr<FolderPin> pin_;
};

// Whether `path` names an entry of the folder `dir` (a plain name, not "."
// or ".."), and whether `other` is `dir` itself: the test every folder's
// file system makes before it acts.
bool IsEntryOf(const std::string& dir, const std::string& path, std::string* name);
bool IsSameFolderText(const std::string& dir, const std::string& other);
// The refusal of a path outside the folder.
Status OutsideFolder(const std::string& path);

}  // namespace ver4
