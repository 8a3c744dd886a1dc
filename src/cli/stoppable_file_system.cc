#include "cli/stoppable_file_system.h"

#include <iterator>
#include <memory>
#include <utility>

#include "platform/pending_file.h"

namespace ver4 {

namespace {

bool IsTemporary(const std::string& path) { return IsTempName(SplitPathView(path).name); }

}  // namespace

namespace {

// The one error for every refused change; a refused move reports its destination.
Status Stopped(const std::string& path) { return Status::IoError(path, "変換を中止しました"); }

}  // namespace

// What the file system and the folders opened through it share.
struct StoppableFileSystem::State {
  explicit State(FileSystem* r) : root(r) {}
  // Held shared by every call that changes a name, so that the calls of
  // two threads (a commit and the next data set) go on side by side, and
  // held alone by Stop.
  std::shared_mutex changing;
  bool stopped = false;  // set under `changing` held alone
  std::mutex names_mu;   // guards temporaries
  // Each temporary file, with the file system that removes it: the folder's
  // it was made in while that folder is open, else the root's.
  std::map<std::string, FileSystem*> temporaries;
  FileSystem* const root;
};

StoppableFileSystem::StoppableFileSystem(FileSystem* target)
    : FileSystemWrapper(target), state_(std::make_shared<State>(target)) {}

StoppableFileSystem::StoppableFileSystem(std::shared_ptr<State> state,
                                         std::unique_ptr<FileSystem> folder)
    : FileSystemWrapper(folder.get()), folder_(std::move(folder)), state_(std::move(state)) {}

StoppableFileSystem::~StoppableFileSystem() {
  if (folder_ == nullptr) return;
  // Not while Stop removes through this folder.
  std::shared_lock<std::shared_mutex> change(state_->changing);
  std::lock_guard<std::mutex> l(state_->names_mu);
  for (auto& [path, remover] : state_->temporaries) {
    if (remover == target()) remover = state_->root;
  }
}

Status StoppableFileSystem::OpenFolder(const std::string& root, const std::string& dir,
                                       std::unique_ptr<FileSystem>* folder) {
  std::unique_ptr<FileSystem> inner;
  Status s = target()->OpenFolder(root, dir, &inner);
  if (!s.ok()) return s;
  folder->reset(new StoppableFileSystem(state_, std::move(inner)));
  return s;
}

std::vector<std::string> StoppableFileSystem::Stop() {
  std::unique_lock<std::shared_mutex> no_changes(state_->changing);
  state_->stopped = true;
  std::lock_guard<std::mutex> l(state_->names_mu);
  std::vector<std::string> left;
  for (const auto& [path, remover] : state_->temporaries) {
    Status s = remover->RemoveFile(path);
    if (!s.ok() && !s.IsNotFound()) left.push_back(path);
  }
  state_->temporaries.clear();
  return left;
}

std::vector<std::string> StoppableFileSystem::Temporaries() const {
  std::lock_guard<std::mutex> l(state_->names_mu);
  std::vector<std::string> out;
  for (const auto& [path, remover] : state_->temporaries) out.push_back(path);
  return out;
}

void StoppableFileSystem::Created(const std::string& path) {
  if (IsTemporary(path)) Remember(path);
}

void StoppableFileSystem::Remember(const std::string& path) {
  std::lock_guard<std::mutex> l(state_->names_mu);
  state_->temporaries[path] = target();
}

void StoppableFileSystem::Forget(const std::string& path) {
  std::lock_guard<std::mutex> l(state_->names_mu);
  state_->temporaries.erase(path);
}

Status StoppableFileSystem::CreateWritable(const std::string& path,
                                           std::unique_ptr<WritableFile>* file) {
  std::shared_lock<std::shared_mutex> change(state_->changing);
  if (state_->stopped) return Stopped(path);
  Status s = target()->CreateWritable(path, file);
  if (s.ok()) Created(path);
  return s;
}

Status StoppableFileSystem::CreateNewWritable(const std::string& path,
                                              std::unique_ptr<WritableFile>* file) {
  std::shared_lock<std::shared_mutex> change(state_->changing);
  if (state_->stopped) return Stopped(path);
  Status s = target()->CreateNewWritable(path, file);
  if (s.ok()) Created(path);
  return s;
}

Status StoppableFileSystem::RenameFile(const std::string& from, const std::string& to) {
  std::shared_lock<std::shared_mutex> change(state_->changing);
  if (state_->stopped) return Stopped(to);
  Status s = target()->RenameFile(from, to);
  const auto [dir, name] = SplitPathView(to);
  const bool marker = EqualsIgnoreAsciiCase(name, "N1A.txt");
  if (!s.ok()) {
    // Whether N1A.txt arrived is not known (a move can report a failure it
    // did carry out): the note beside it may count, and stays.
    if (marker) Forget(JoinPath(dir, kCommitNoteName));
    return s;
  }
  Forget(from);
  Created(to);
  if (name == kCommitNoteName) {
    // The note of a commit counts only once its N1A.txt stands: until then
    // it is the run's like any temporary file, and one a stop cut off
    // from its N1A.txt would only be a leftover in the data set.
    Remember(to);
  } else if (marker) {
    // The data set is converted from here on; what it still has under
    // temporary names, and its note, belong to the end of its commit.
    std::lock_guard<std::mutex> l(state_->names_mu);
    auto& temporaries = state_->temporaries;
    for (auto it = temporaries.begin(); it != temporaries.end();) {
      it = SplitPathView(it->first).dir == dir ? temporaries.erase(it) : std::next(it);
    }
  }
  return s;
}

Status StoppableFileSystem::RemoveFile(const std::string& path) {
  std::shared_lock<std::shared_mutex> change(state_->changing);
  if (state_->stopped) return Stopped(path);
  Status s = target()->RemoveFile(path);
  if (s.ok() || s.IsNotFound()) Forget(path);
  return s;
}

// Forgets the lock file when its lock ends, which removes the file. It may
// outlive the folder it was taken in, so it keeps the shared state only.
class StoppableFileSystem::OwnLock : public FileLock {
 public:
  OwnLock(std::shared_ptr<State> state, std::string path, std::unique_ptr<FileLock> lock)
      : state_(std::move(state)), path_(std::move(path)), lock_(std::move(lock)) {}
  ~OwnLock() override {
    std::shared_lock<std::shared_mutex> change(state_->changing);
    lock_.reset();
    std::lock_guard<std::mutex> l(state_->names_mu);
    state_->temporaries.erase(path_);
  }

 private:
  std::shared_ptr<State> state_;
  std::string path_;
  std::unique_ptr<FileLock> lock_;
};

Status StoppableFileSystem::TryLock(const std::string& path, LockFileKind kind,
                                    std::unique_ptr<FileLock>* lock) {
  std::shared_lock<std::shared_mutex> change(state_->changing);
  if (state_->stopped) return Stopped(path);
  std::unique_ptr<FileLock> inner;
  Status s = target()->TryLock(path, kind, &inner);
  if (!s.ok()) return s;
  if (kind != LockFileKind::kOwn) {
    *lock = std::move(inner);
    return s;
  }
  Remember(path);
  *lock = std::make_unique<OwnLock>(state_, path, std::move(inner));
  return s;
}

Status StoppableFileSystem::OpenForAppend(const std::string& path,
                                          std::unique_ptr<WritableFile>* file) {
  std::shared_lock<std::shared_mutex> change(state_->changing);
  if (state_->stopped) return Stopped(path);
  return target()->OpenForAppend(path, file);
}

Status StoppableFileSystem::MakeDirectory(const std::string& path) {
  std::shared_lock<std::shared_mutex> change(state_->changing);
  if (state_->stopped) return Stopped(path);
  return target()->MakeDirectory(path);
}

Status StoppableFileSystem::ListDirectoryForWalk(const std::string& dir,
                                                 std::span<const std::string_view> sized,
                                                 std::vector<DirEntry>* entries) {
  return target()->ListDirectoryForWalk(dir, sized, entries);
}

Status StoppableFileSystem::SyncAll(std::span<WritableFile* const> files) {
  return target()->SyncAll(files);
}

}  // namespace ver4
