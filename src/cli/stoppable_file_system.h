// A file system that can be stopped at once from another thread without
// leaving the temporary files of the run behind: a second Ctrl-C ends the
// program in the middle of a data set, and that must still look to the next
// run like a data set that was never begun.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace ver4 {

// Forwards every call to its target and keeps the temporary files
// (IsTempName) made through it until they are moved or removed, and a data
// set's commit note (kCommitNoteName) moved into place until its N1A.txt
// follows. A folder opened through it (OpenFolder) is one of these too,
// stopped with it.
class StoppableFileSystem : public FileSystemWrapper {
 public:
  // REQUIRES: target outlives this object.
  explicit StoppableFileSystem(FileSystem* target);
  ~StoppableFileSystem() override;

  // Waits for the change in progress (a create, move or remove), refuses
  // every later one, and removes the temporary files still there, and the
  // commit note of a data set whose N1A.txt never moved. Those of a folder
  // where N1A.txt was moved into place are kept: what stands there besides
  // the outputs is the note of a commit cut short, which the next run needs
  // to finish it. Returns the paths it could not remove. The program is to
  // end right after.
  std::vector<std::string> Stop();

  // The temporary files Stop would remove now.
  std::vector<std::string> Temporaries() const;

  // The calls that change a name, refused once stopped.
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status MakeDirectory(const std::string& path) override;
  // A lock file of the run's own is one of its temporary files until its
  // lock ends.
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override;
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override;
  // The stop changes no listing and no flush: the target's own, which are
  // faster than those built on single calls.
  Status ListDirectoryForWalk(const std::string& dir, std::span<const std::string_view> sized,
                              std::vector<DirEntry>* entries) override;
  Status SyncAll(std::span<WritableFile* const> files) override;

 private:
  class OwnLock;
  struct State;

  // A folder's: shares the stop with the file system it was opened from.
  StoppableFileSystem(std::shared_ptr<State> state, std::unique_ptr<FileSystem> folder);

  // Notes a file created at `path` when it is a temporary one.
  void Created(const std::string& path);
  // Keeps `path` among the run's temporary files.
  void Remember(const std::string& path);
  // Forgets `path`, moved or removed.
  void Forget(const std::string& path);

  std::unique_ptr<FileSystem> folder_;  // a folder's own target
  std::shared_ptr<State> state_;
};

}  // namespace ver4
