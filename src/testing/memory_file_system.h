// A file system held in memory, for fuzz targets and tests that must not
// touch the disk: regular files and directories only (no links), "/"
// separated absolute paths. Its calls may come from several threads at
// once, as the interface allows; Get's answer holds only while no call is
// in progress.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace ver4::test {

class MemoryFileSystem : public FileSystem {
 public:
  // settings_dir is what SettingsDirectory returns.
  explicit MemoryFileSystem(std::string settings_dir = "/settings");

  // Puts a file (making its directories); replaces an existing one.
  void Put(const std::string& path, std::string bytes);
  // The bytes of a file; nullptr when there is none.
  const std::string* Get(const std::string& path) const;
  // Every file's path, in byte order.
  std::vector<std::string> Files() const;
  // Makes the existing file at `path` one that this account may not open
  // at all, as another account's file of mode 0600: opening, locking and
  // testing its lock are refused, while listing, moving and removing it
  // (which its folder allows) still work. The file keeps it when moved.
  void DenyAccess(const std::string& path);

  Status GetFileSize(const std::string& path, uint64_t* size) override;
  // A folder as well as a file; no identity or times.
  Status GetFileInfo(const std::string& path, FileInfo* info) override;
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override;
  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status OpenForReadNoFollow(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  // Locks as a real file system's: one holder of a file at a time, whatever
  // its name now. REQUIRES: this object outlives the locks it gives.
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override;
  Status IsLocked(const std::string& path, bool* held) override;
  // Holds no links, so any folder that exists is the folder listed.
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override;
  // Moves are durable at once here.
  Status SyncDirectory(const std::string&) override { return Status::Ok(); }
  std::string SettingsDirectory() override { return settings_dir_; }
  std::string StateDirectory() override { return ""; }

 private:
  // Files share their bytes with open readers and writers, so a file that
  // is renamed or removed while open behaves as on POSIX.
  using Bytes = std::shared_ptr<std::string>;
  static std::string Normal(const std::string& path);
  // These REQUIRE mu_ held.
  bool IsDir(const std::string& path) const { return dirs_.count(path) > 0; }
  bool ParentExists(const std::string& path) const;
  bool Denied(const Bytes& bytes) const { return denied_.count(bytes) > 0; }
  Status OpenWritableLocked(const std::string& path, bool truncate, bool exclusive,
                            std::unique_ptr<WritableFile>* file);

  Status OpenWritable(const std::string& path, bool truncate, bool exclusive,
                      std::unique_ptr<WritableFile>* file);

  const std::string settings_dir_;
  // Guards what follows, and the bytes of every file, which open readers
  // and writers share.
  const std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::map<std::string, Bytes> files_;
  std::set<std::string> dirs_;
  std::set<const std::string*> locked_;  // the bytes of the files locked
  std::set<Bytes> denied_;               // files this account may not open
};

}  // namespace ver4::test
