// A file system that reads through to another and keeps every change in
// memory: files made, written, moved and removed here are seen by every
// later call of this object, and the disk below never changes. A dry run
// converts through it, so that it meets every check and every failure of
// a run without writing anything anywhere.
//
// A folder opened here (OpenFolder) is an overlay of its own over the disk's
// folder: what a data set writes goes with it, so a run of any size holds no
// more than the data sets in hand. Locks are this process's alone, taken in
// memory; a disk's lock file is never made.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace ver4 {

// Not a FileSystemWrapper on purpose: a call the overlay forgot to take
// over would reach the disk, and a dry run would write. Every call must be
// its own.
class OverlayFileSystem : public FileSystem {
 public:
  // REQUIRES: disk outlives this object, and so does this object every file
  // and lock it gives.
  explicit OverlayFileSystem(FileSystem* disk);
  ~OverlayFileSystem() override;

  OverlayFileSystem(const OverlayFileSystem&) = delete;
  OverlayFileSystem& operator=(const OverlayFileSystem&) = delete;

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
  // Nothing here reaches a device: there is nothing to flush.
  Status SyncDirectory(const std::string& dir) override;
  Status SyncAll(std::span<WritableFile* const> files) override;
  std::string SettingsDirectory() override;
  std::string StateDirectory() override;
  std::string AbsolutePath(const std::string& path) override;
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status MakeDirectory(const std::string& path) override;
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override;
  Status IsLocked(const std::string& path, bool* held) override;
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override;
  // ResolveName is the base class's, over the merged listing.

 private:
  struct State;
  class Lock;

  // A folder's: over the disk's folder `folder`, which it owns.
  explicit OverlayFileSystem(std::unique_ptr<FileSystem> folder);

  // What stands at `path` for this file system: the kind and size of the
  // entry made here, NotFound for one removed here, else the disk's.
  Status Look(const std::string& path, FileInfo* info);
  // Status for `path` when its folder is missing; Ok when it is there.
  Status FolderOf(const std::string& path);
  Status OpenRead(const std::string& path, bool follow, std::unique_ptr<ReadableFile>* file);
  // Makes `path` a new empty file here (replacing whatever stands);
  // over_disk: the disk may have a file of that name.
  void Make(const std::string& path, bool over_disk, std::unique_ptr<WritableFile>* file);
  // Whether the disk may have a file at `path` that a removal here must hide.
  bool OverDisk(const std::string& path);
  // The disk's listing of `dir` with this file system's changes in it.
  Status Merge(const std::string& dir, Status listed, std::vector<DirEntry>* entries);

  std::unique_ptr<FileSystem> owned_;  // a folder's disk
  FileSystem* const disk_;
  const std::shared_ptr<State> state_;
};

}  // namespace ver4
