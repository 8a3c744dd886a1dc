// File systems for tests, on FileSystemWrapper (platform/file_system.h), so
// that a test overrides only the call it cares about: AfterEachNameChange
// acts at each change of a name; FaultyFileSystem makes chosen calls fail,
// to show that a failed write, rename or delete loses nothing.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace ver4::test {

// Calls After(path, what the call returned) once each call that changes a
// name has gone through: a create, a move (with the name moved to), a
// remove, a lock taken. For tests that act at the moment of a change.
class AfterEachNameChange : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    return After(path, FileSystemWrapper::CreateWritable(path, file));
  }
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    return After(path, FileSystemWrapper::CreateNewWritable(path, file));
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    return After(to, FileSystemWrapper::RenameFile(from, to));
  }
  Status RemoveFile(const std::string& path) override {
    return After(path, FileSystemWrapper::RemoveFile(path));
  }
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override {
    return After(path, FileSystemWrapper::TryLock(path, kind, lock));
  }

 protected:
  virtual Status After(const std::string& path, Status s) = 0;
};

// A failing call does nothing and returns
// Status::IoError(path, "テスト用の障害"); a rename carries `to`. Calls on the
// file objects (Append, Sync, Close, ReadAt) are counted and failed through
// the file, which must not outlive this object. Safe to call from several
// threads at once, as a parallel scan does.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  // kSync counts Sync and SyncData; kSize counts GetFileSize
  // and GetFileInfo.
  enum class Op {
    kCreate,
    kAppend,
    kSync,
    kClose,
    kRename,
    kDelete,
    kRead,
    kList,
    kSize,
    kOpen,
    kSyncDir
  };

  explicit FaultyFileSystem(FileSystem* target) : FileSystemWrapper(target) {}

  // The n-th call of op from now, counting from 1, fails. REQUIRES: n >= 1.
  void FailNth(Op op, int n);
  // Every call of op on a path containing substring fails (a rename when
  // either of its paths does). "/" in substring stands for the separator.
  void FailPath(Op op, std::string substring);
  // The n-th call of op from now, counting from 1, and every call of any op
  // after it fail: the program stopped there, as a kill would stop it (what
  // it would have done next never reaches the disk). REQUIRES: n >= 1.
  void StopAt(Op op, int n);
  // True once the call StopAt named was reached.
  bool stopped() const;
  // Forgets every failure asked for and every count.
  void Reset();
  // Calls of op seen so far, failed ones included.
  int Count(Op op) const;

  Status GetFileSize(const std::string& path, uint64_t* size) override;
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override;
  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  // Counted and failed as kCreate and kOpen, like the calls they stand beside.
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status OpenForReadNoFollow(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  // Counted and failed as kCreate; the file's calls as those of a created one.
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  // Built on ListDirectory here, so that listing failures reach it.
  Status ResolveName(const std::string& path, std::string* actual) override;
  Status GetFileInfo(const std::string& path, FileInfo* info) override;
  Status SyncDirectory(const std::string& dir) override;

  // Counts one call of op on the given paths; a non-ok result when it is to
  // fail. Used by the wrapped file objects.
  Status Check(Op op, std::string_view path, std::string_view other_path = {});

 private:
  static constexpr size_t kOps = static_cast<size_t>(Op::kSyncDir) + 1;
  struct Faults {
    int count = 0;
    std::set<int> fail_at;  // call numbers, counted from 1 since the start
    std::vector<std::string> substrings;
  };
  Faults& faults(Op op) { return faults_[static_cast<size_t>(op)]; }

  mutable std::mutex mu_;  // guards all below
  std::array<Faults, kOps> faults_;
  int stop_op_ = -1;  // the op StopAt counts, or -1
  int stop_at_ = 0;   // its call number, counted from 1 since the start
  bool stopped_ = false;
};

}  // namespace ver4::test
