/*
 * Serves file calls from a record of changes held in memory and asks another file system for what
 * the record does not cover. State keeps, by folder and name, an entry for each changed name: a
 * removal, a file whose bytes sit in a Node, or a disk file moved unread. Reading calls look for
 * an entry first and fall through to the disk; changing calls check with Look and FolderOf, then
 * put or erase entries. Readers, writers and locks share the State and its one mutex. That mutex
 * is not recursive, so it is released before any method that takes it, and before the disk is
 * asked.
 */
#include "platform/overlay_file_system.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/path.h"
#include "platform/system_error.h"

namespace ver4 {

namespace {

// The device of every file made here: no disk's, so that no file of the
// disk passes for one of them.
constexpr uint64_t kOverlayDevice = 0x6f7665726c6179;  // "overlay"

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A name as the disk tells one from another: on Windows letter case and
// the two separators do not.
std::string Key(std::string_view path) {
  // On Windows "a/b.txt" and "A\B.txt" both become "A\B.TXT"; elsewhere the key is the path byte
  // for byte. Keys are for comparing only: a listing shows the spelling kept in Entry::path.
  std::string key(path);
#ifdef _WIN32
  for (char& c : key) {
    if (c == '/') c = '\\';
    // Only a to z are folded. The bytes of a multi-byte UTF-8 character are all 0x80 or above and
    // pass unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
#endif
  return key;
}

// A folder's key: the same folder however it is spelt, with or without a
// separator at its end.
std::string FolderKey(std::string_view dir) { return Key(FolderPath(TrimTrailingSeparators(dir))); }

// Callers tell a missing name by IsNotFound and go on to create it, so a file removed here has to
// give that same status.
Status Missing(const std::string& path) { return SystemErrorStatus(path, SystemError::kNotFound); }

// What the disk's own call refuses to write to: anything but a regular file.
Status NotWritable(const std::string& path, EntryKind kind) {
  switch (kind) {
    case EntryKind::kDirectory:
      return SystemErrorStatus(path, SystemError::kIsDirectory);
    case EntryKind::kLink:
      return SystemErrorStatus(path, SystemError::kIsLink);
    case EntryKind::kOther:
      return SystemErrorStatus(path, SystemError::kNotRegularFile);
    case EntryKind::kFile:
      break;
  }
  return Status::Ok();
}

}  // namespace

// A file made here: its bytes and identity.
struct Node {
  // Shared by the entry and by every open reader and writer, so the bytes outlive the entry: a
  // file removed or replaced here can still be read through a reader opened before.
  std::string bytes;
  // Together with kOverlayDevice this is the file's identity. It belongs to the node and not to
  // the name, so it survives a rename.
  uint64_t id = 0;
  int64_t mtime_ns = 0;
};

// What stands at a name for the overlay, where it differs from the disk.
struct Entry {
  enum class Kind {
    kRemoved,  // the disk's file is gone here
    kHeld,     // a file made here: `node`
    kMoved,    // the disk's file `from`, moved to this name unread
  };
  // A default Entry is a removal. Put(path, Entry{}) relies on this to hide the disk's file.
  Kind kind = Kind::kRemoved;
  std::string path;  // as named when it came here
  std::shared_ptr<Node> node;
  // Set for kMoved only: the name the disk still knows the file by. Further renames copy it
  // unchanged, so it never names a place that exists only here.
  std::string from;
  // kHeld: the disk may have a file of this name, which a removal here must
  // hide; false for one made where the disk had nothing.
  bool over_disk = true;
};

struct OverlayFileSystem::State {
  std::mutex mu;  // guards everything here and every node's bytes
  // By folder key, then by the name's key.
  std::map<std::string, std::map<std::string, Entry>> folders;
  std::set<std::string> dirs;    // folder keys of the folders made here
  // Saves asking the disk again for each new file in the same folder. FolderOf fills it and
  // nothing takes a key out.
  std::set<std::string> seen;    // folder keys of the disk's folders found there
  std::set<std::string> locked;  // folder key + name key of each file locked here
  uint64_t next_id = 1;

  // REQUIRES: mu held.
  Entry* Find(const std::string& path) {
    // Knows only the changes made here; null means the disk decides. The pointer is into the map,
    // so it must not be used after mu is released or the entry erased.
    std::string dir, name;
    SplitPath(path, &dir, &name);
    auto f = folders.find(FolderKey(ParentFolder(path)));
    if (f == folders.end()) return nullptr;
    auto e = f->second.find(Key(name));
    return e == f->second.end() ? nullptr : &e->second;
  }
  // Replaces whatever entry the name had. REQUIRES: mu held.
  void Put(const std::string& path, Entry entry) {
    std::string dir, name;
    SplitPath(path, &dir, &name);
    entry.path = path;
    folders[FolderKey(ParentFolder(path))][Key(name)] = std::move(entry);
  }
  // Forgets the change, so that the disk's file, if there is one, shows through again. To hide
  // that file, put a removal instead. REQUIRES: mu held.
  void Erase(const std::string& path) {
    std::string dir, name;
    SplitPath(path, &dir, &name);
    auto f = folders.find(FolderKey(ParentFolder(path)));
    if (f == folders.end()) return;
    f->second.erase(Key(name));
    // Without this, each folder that once held a temporary file would leave an empty map behind.
    if (f->second.empty()) folders.erase(f);
  }
  // REQUIRES: mu held, since next_id is shared.
  std::shared_ptr<Node> NewNode(std::string bytes = "") {
    auto node = std::make_shared<Node>();
    node->bytes = std::move(bytes);
    node->id = next_id++;
    node->mtime_ns = NowNs();
    return node;
  }
  static std::string LockKey(const std::string& path) {
    std::string dir, name;
    SplitPath(path, &dir, &name);
    // The zero byte cannot occur in a file name, so no two pairs of folder and name can run
    // together into the same key.
    return FolderKey(ParentFolder(path)) + '\0' + Key(name);
  }
};

namespace {

class NodeReader : public ReadableFile {
 public:
  // `keep` is a pointer to void because State is private to OverlayFileSystem and cannot be named
  // here. Holding it keeps the mutex behind mu_ alive as long as the reader.
  NodeReader(std::mutex* mu, std::shared_ptr<void> keep, std::shared_ptr<Node> node)
      : mu_(mu), keep_(std::move(keep)), node_(std::move(node)) {}

  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
    std::lock_guard<std::mutex> l(*mu_);
    // The bytes are read as they are now, so data appended after the open is seen. The offset is
    // compared first because the unsigned subtraction would wrap past the end. With 9 bytes,
    // offset 6 and n 100 give 3 bytes; offset 9 gives 0 and still Ok.
    const std::string& b = node_->bytes;
    *got = offset >= b.size() ? 0 : std::min<uint64_t>(n, b.size() - offset);
    if (*got > 0) std::memcpy(buf, b.data() + offset, *got);
    return Status::Ok();
  }

 private:
  std::mutex* mu_;
  std::shared_ptr<void> keep_;  // the state that owns mu_
  std::shared_ptr<Node> node_;
};

class NodeWriter : public WritableFile {
 public:
  NodeWriter(std::mutex* mu, std::shared_ptr<void> keep, std::shared_ptr<Node> node,
             std::string path)
      : mu_(mu), keep_(std::move(keep)), node_(std::move(node)), path_(std::move(path)) {}

  Status Append(std::string_view data) override {
    // closed_ is the writer's own and not guarded by the mutex, so one writer is not for use by
    // several threads at once.
    if (closed_) return SystemErrorStatus(path_, SystemError::kFileClosed);
    std::lock_guard<std::mutex> l(*mu_);
    node_->bytes.append(data);
    node_->mtime_ns = NowNs();
    return Status::Ok();
  }
  Status Sync() override {
    return closed_ ? SystemErrorStatus(path_, SystemError::kFileClosed) : Status::Ok();
  }
  Status Close() override {
    // Only this writer ends: the node stays with its entry, and closing twice is Ok. What was
    // appended was visible to readers at once and does not wait for this.
    closed_ = true;
    return Status::Ok();
  }

 private:
  std::mutex* mu_;
  std::shared_ptr<void> keep_;
  std::shared_ptr<Node> node_;
  const std::string path_;
  bool closed_ = false;
};

}  // namespace

// The lock itself is the key in State::locked, put there by TryLock before this object is made;
// the destructor takes it out. `own` tells whether the lock file goes too.
class OverlayFileSystem::Lock : public FileLock {
 public:
  Lock(std::shared_ptr<State> state, std::string path, bool own)
      : state_(std::move(state)), path_(std::move(path)), own_(own) {}
  ~Lock() override {
    std::lock_guard<std::mutex> l(state_->mu);
    state_->locked.erase(State::LockKey(path_));
    // A lock file of one's own goes with its lock.
    if (!own_) return;
    // If the name had an entry before the lock file was made, usually a removal, that removal is
    // put back so that the disk's file stays hidden. Otherwise the entry is dropped and the name
    // is free again.
    const Entry* e = state_->Find(path_);
    if (e != nullptr && e->over_disk) {
      state_->Put(path_, Entry{});
    } else {
      state_->Erase(path_);
    }
  }

 private:
  std::shared_ptr<State> state_;
  std::string path_;
  bool own_;
};

OverlayFileSystem::OverlayFileSystem(FileSystem* disk)
    : disk_(disk), state_(std::make_shared<State>()) {}

// owned_ is declared before disk_ and so is initialised first; swapping the two members would make
// disk_ read an empty pointer.
OverlayFileSystem::OverlayFileSystem(std::unique_ptr<FileSystem> folder)
    : owned_(std::move(folder)), disk_(owned_.get()), state_(std::make_shared<State>()) {}

OverlayFileSystem::~OverlayFileSystem() = default;

Status OverlayFileSystem::Look(const std::string& path, FileInfo* info) {
  std::string from;
  {
    // `from` is copied out under the mutex because the entry may change once it is released, and
    // the disk is then asked without holding up other threads.
    std::lock_guard<std::mutex> l(state_->mu);
    if (const Entry* e = state_->Find(path)) {
      switch (e->kind) {
        case Entry::Kind::kRemoved:
          return Missing(path);
        case Entry::Kind::kHeld:
          *info = FileInfo{};
          info->kind = EntryKind::kFile;
          info->size = e->node->bytes.size();
          info->has_identity = true;
          info->device = kOverlayDevice;
          info->file_id = e->node->id;
          info->mtime_ns = e->node->mtime_ns;
          return Status::Ok();
        case Entry::Kind::kMoved:
          // The disk answers under the old name, so a moved file keeps the size, time and identity
          // it has there.
          from = e->from;
          break;
      }
    } else if (state_->dirs.count(FolderKey(path)) > 0) {
      *info = FileInfo{};
      info->kind = EntryKind::kDirectory;
      return Status::Ok();
    }
  }
  return disk_->GetFileInfo(from.empty() ? path : from, info);
}

Status OverlayFileSystem::FolderOf(const std::string& path) {
  const std::string dir = ParentFolder(path);
  const std::string key = FolderKey(dir);
  {
    // Folders are never removed here: one found once is there.
    std::lock_guard<std::mutex> l(state_->mu);
    // Called once Look has found nothing at `path`, to tell a name that can be created from one
    // whose folder is missing.
    if (state_->seen.count(key) > 0 || state_->dirs.count(key) > 0) return Status::Ok();
  }
  FileInfo info;
  Status s = Look(dir, &info);
  // The status names the file asked for, not its folder, as the caller knows only the file.
  if (s.IsNotFound()) return Missing(path);
  if (!s.ok()) return s;
  // A link is let through, since it may lead to a folder.
  if (info.kind != EntryKind::kDirectory && info.kind != EntryKind::kLink) {
    return SystemErrorStatus(path, SystemError::kNotADirectoryOnTheWay);
  }
  std::lock_guard<std::mutex> l(state_->mu);
  state_->seen.insert(key);
  return Status::Ok();
}

void OverlayFileSystem::Make(const std::string& path, bool over_disk,
                             std::unique_ptr<WritableFile>* file) {
  std::lock_guard<std::mutex> l(state_->mu);
  Entry e;
  e.kind = Entry::Kind::kHeld;
  e.over_disk = over_disk;
  e.node = state_->NewNode();
  // `file` is null when only the name is wanted, as for a lock file. The writer takes its share of
  // the node before the entry is moved into the map.
  if (file != nullptr) *file = std::make_unique<NodeWriter>(&state_->mu, state_, e.node, path);
  state_->Put(path, std::move(e));
}

Status OverlayFileSystem::GetFileSize(const std::string& path, uint64_t* size) {
  FileInfo info;
  Status s = Look(path, &info);
  if (!s.ok()) return s;
  if (info.kind == EntryKind::kDirectory) {
    return SystemErrorStatus(path, SystemError::kIsDirectory);
  }
  // A link on the disk is sized as the disk sizes it, through the link.
  if (info.kind != EntryKind::kFile) return disk_->GetFileSize(path, size);
  *size = info.size;
  return Status::Ok();
}

Status OverlayFileSystem::GetFileInfo(const std::string& path, FileInfo* info) {
  return Look(path, info);
}

Status OverlayFileSystem::Merge(const std::string& dir, Status listed,
                                std::vector<DirEntry>* entries) {
  // Works in two passes: under the mutex the disk's entries are corrected from the changes, then
  // the sizes of moved files are asked of the disk without it.
  const std::string folder = FolderKey(dir);
  std::vector<std::pair<std::string, std::string>> moved;  // name, from
  {
    std::lock_guard<std::mutex> l(state_->mu);
    // The disk does not know a folder made here, so its NotFound becomes an empty listing. Any
    // other failure is passed on.
    if (listed.IsNotFound() && state_->dirs.count(folder) > 0) {
      entries->clear();
      listed = Status::Ok();
    }
    if (!listed.ok()) return listed;
    // Folders made here, in the folder listed.
    for (const std::string& made : state_->dirs) {
      if (made == folder || FolderKey(ParentFolder(made)) != folder) continue;
      std::string parent, name;
      SplitPath(made, &parent, &name);
      entries->push_back({name, EntryKind::kDirectory, 0});
    }
    auto f = state_->folders.find(folder);
    if (f == state_->folders.end()) return Status::Ok();
    const std::map<std::string, Entry>& changed = f->second;
    // Every changed name is taken out first and then added back if a file stands there, so none is
    // listed twice. If the disk has N1.txt with 3 bytes and 9 were written here, one entry of 9
    // remains; a removed name is not added back.
    std::erase_if(*entries, [&](const DirEntry& e) { return changed.count(Key(e.name)) > 0; });
    for (const auto& [key, e] : changed) {
      std::string parent, name;
      SplitPath(e.path, &parent, &name);
      if (e.kind == Entry::Kind::kHeld) {
        entries->push_back({name, EntryKind::kFile, e.node->bytes.size()});
      } else if (e.kind == Entry::Kind::kMoved) {
        moved.emplace_back(name, e.from);
      }
    }
  }
  for (const auto& [name, from] : moved) {
    uint64_t size = 0;
    // A moved file whose size the disk cannot give is left out, and the listing still succeeds.
    if (disk_->GetFileSize(from, &size).ok()) entries->push_back({name, EntryKind::kFile, size});
  }
  return Status::Ok();
}

Status OverlayFileSystem::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  return Merge(dir, disk_->ListDirectory(dir, entries), entries);
}

Status OverlayFileSystem::ListDirectoryForWalk(const std::string& dir,
                                               std::span<const std::string_view> sized,
                                               std::vector<DirEntry>* entries) {
  return Merge(dir, disk_->ListDirectoryForWalk(dir, sized, entries), entries);
}

Status OverlayFileSystem::OpenRead(const std::string& path, bool follow,
                                   std::unique_ptr<ReadableFile>* file) {
  std::string from = path;
  {
    std::lock_guard<std::mutex> l(state_->mu);
    if (const Entry* e = state_->Find(path)) {
      // `follow` matters only for the disk's files: a file held here is never a link.
      if (e->kind == Entry::Kind::kRemoved) return Missing(path);
      if (e->kind == Entry::Kind::kHeld) {
        *file = std::make_unique<NodeReader>(&state_->mu, state_, e->node);
        return Status::Ok();
      }
      from = e->from;
    } else if (state_->dirs.count(FolderKey(path)) > 0) {
      return SystemErrorStatus(path, SystemError::kIsDirectory);
    }
  }
  return follow ? disk_->OpenForRead(from, file) : disk_->OpenForReadNoFollow(from, file);
}

Status OverlayFileSystem::OpenForRead(const std::string& path,
                                      std::unique_ptr<ReadableFile>* file) {
  return OpenRead(path, true, file);
}

Status OverlayFileSystem::OpenForReadNoFollow(const std::string& path,
                                              std::unique_ptr<ReadableFile>* file) {
  return OpenRead(path, false, file);
}

Status OverlayFileSystem::CreateWritable(const std::string& path,
                                         std::unique_ptr<WritableFile>* file) {
  FileInfo info;
  Status s = Look(path, &info);
  if (s.ok()) s = NotWritable(path, info.kind);
  if (s.IsNotFound()) s = FolderOf(path);
  if (!s.ok()) return s;
  // An existing file is not emptied but replaced by a new node, so readers already open keep the
  // old bytes. over_disk is true without asking; OverDisk asks the disk later if the file is
  // removed.
  Make(path, true, file);
  return Status::Ok();
}

Status OverlayFileSystem::CreateNewWritable(const std::string& path,
                                            std::unique_ptr<WritableFile>* file) {
  FileInfo info;
  Status s = Look(path, &info);
  if (s.ok()) return SystemErrorStatus(path, SystemError::kAlreadyExists);
  bool over_disk = false;
  {
    // Made where one was removed here: the disk's file is still below.
    std::lock_guard<std::mutex> l(state_->mu);
    over_disk = state_->Find(path) != nullptr;
  }
  if (s.IsNotFound()) s = FolderOf(path);
  if (!s.ok()) return s;
  Make(path, over_disk, file);
  return Status::Ok();
}

Status OverlayFileSystem::OpenForAppend(const std::string& path,
                                        std::unique_ptr<WritableFile>* file) {
  FileInfo info;
  Status s = Look(path, &info);
  // Three cases: a missing file is made new, one held here gets a writer on the same node, and one
  // on the disk is first copied into a node.
  if (s.IsNotFound()) return CreateNewWritable(path, file);
  if (s.ok()) s = NotWritable(path, info.kind);
  if (!s.ok()) return s;
  std::string bytes;
  {
    std::lock_guard<std::mutex> l(state_->mu);
    if (Entry* e = state_->Find(path); e != nullptr && e->kind == Entry::Kind::kHeld) {
      *file = std::make_unique<NodeWriter>(&state_->mu, state_, e->node, path);
      return Status::Ok();
    }
  }
  // The disk's file, taken in whole so that what is appended stays here.
  s = ReadFileToString(this, path, &bytes);
  if (!s.ok()) return s;
  std::lock_guard<std::mutex> l(state_->mu);
  Entry e;
  e.kind = Entry::Kind::kHeld;
  e.node = state_->NewNode(std::move(bytes));
  *file = std::make_unique<NodeWriter>(&state_->mu, state_, e.node, path);
  state_->Put(path, std::move(e));
  return Status::Ok();
}

Status OverlayFileSystem::RenameFile(const std::string& from, const std::string& to) {
  // With equal keys, the last step below would remove the entry just put at `to`, and the file
  // would be lost.
  if (Key(from) == Key(to)) return Status::Ok();
  FileInfo info;
  Status s = Look(from, &info);
  if (!s.ok()) return s;
  if (info.kind == EntryKind::kDirectory) {
    return SystemErrorStatus(from, SystemError::kIsDirectory);
  }
  FileInfo there;
  Status t = Look(to, &there);
  if (t.ok() && there.kind == EntryKind::kDirectory) {
    return SystemErrorStatus(to, SystemError::kIsDirectory);
  }
  if (t.IsNotFound()) t = FolderOf(to);
  if (!t.ok()) return t;
  // Asked before the mutex is taken, because OverDisk takes it too.
  const bool on_disk = OverDisk(from);
  std::lock_guard<std::mutex> l(state_->mu);
  Entry moved;
  if (const Entry* e = state_->Find(from)) {
    // The copy shares the node, so open readers and writers follow the file to its new name. For a
    // moved file it carries `from` along: after A to B and B to C, C still reads A.
    moved = *e;
  } else {
    moved.kind = Entry::Kind::kMoved;
    moved.from = from;
  }
  // The name it takes may hide a file of the disk.
  moved.over_disk = true;
  state_->Put(to, std::move(moved));
  if (on_disk) {
    state_->Put(from, Entry{});
  } else {
    state_->Erase(from);
  }
  return Status::Ok();
}

bool OverlayFileSystem::OverDisk(const std::string& path) {
  {
    std::lock_guard<std::mutex> l(state_->mu);
    const Entry* e = state_->Find(path);
    // Only a file made where the disk had nothing is a certain no. For the rest the disk is asked,
    // and any answer but NotFound counts as yes, so a file that cannot be examined is hidden and
    // does not come back after a removal.
    if (e != nullptr && e->kind == Entry::Kind::kHeld && !e->over_disk) return false;
  }
  FileInfo below;
  return !disk_->GetFileInfo(path, &below).IsNotFound();
}

Status OverlayFileSystem::RemoveFile(const std::string& path) {
  FileInfo info;
  Status s = Look(path, &info);
  if (!s.ok()) return s;
  if (info.kind == EntryKind::kDirectory) {
    return SystemErrorStatus(path, SystemError::kIsDirectory);
  }
  const bool on_disk = OverDisk(path);
  std::lock_guard<std::mutex> l(state_->mu);
  // A file that is on the disk leaves a removal behind. One that was only here leaves nothing, and
  // the name falls through to a disk that does not have it.
  if (on_disk) {
    state_->Put(path, Entry{});
  } else {
    state_->Erase(path);
  }
  return Status::Ok();
}

Status OverlayFileSystem::SyncDirectory(const std::string&) { return Status::Ok(); }

Status OverlayFileSystem::SyncAll(std::span<WritableFile* const>) { return Status::Ok(); }

std::string OverlayFileSystem::SettingsDirectory() { return disk_->SettingsDirectory(); }

std::string OverlayFileSystem::StateDirectory() { return disk_->StateDirectory(); }

std::string OverlayFileSystem::AbsolutePath(const std::string& path) {
  return disk_->AbsolutePath(path);
}

Status OverlayFileSystem::MakeDirectory(const std::string& path) {
  FileInfo info;
  Status s = Look(path, &info);
  if (s.ok()) {
    // Making a folder that is there is Ok, so callers may repeat it. Only one level is made:
    // FolderOf refuses when the parent is missing.
    return info.kind == EntryKind::kDirectory
               ? Status::Ok()
               : SystemErrorStatus(path, SystemError::kAlreadyExists);
  }
  if (s.IsNotFound()) s = FolderOf(path);
  if (!s.ok()) return s;
  std::lock_guard<std::mutex> l(state_->mu);
  state_->dirs.insert(FolderKey(path));
  return Status::Ok();
}

Status OverlayFileSystem::TryLock(const std::string& path, LockFileKind kind,
                                  std::unique_ptr<FileLock>* lock) {
  const bool own = kind == LockFileKind::kOwn;
  FileInfo info;
  Status s = Look(path, &info);
  // A lock file of one's own must be new, as it is removed with the lock; a shared one may already
  // be there.
  if (s.ok() && own) return SystemErrorStatus(path, SystemError::kAlreadyExists);
  if (s.ok()) s = NotWritable(path, info.kind);
  const bool make = s.IsNotFound();
  if (make) s = FolderOf(path);
  if (!s.ok()) return s;
  bool over_disk = false;
  {
    std::lock_guard<std::mutex> l(state_->mu);
    // The insert tests and takes the lock in one step under the mutex, so of two threads only one
    // gets it.
    if (!state_->locked.insert(State::LockKey(path)).second) {
      return Status::Busy(path, "この変換がロックしています");
    }
    // Read before Make, which replaces the entry. An entry at a name found missing means the disk
    // may still have a file below.
    over_disk = state_->Find(path) != nullptr;
  }
  // A shared lock file is left as a run leaves one: here only.
  if (make) Make(path, over_disk, nullptr);
  *lock = std::make_unique<Lock>(state_, path, own);
  return Status::Ok();
}

Status OverlayFileSystem::IsLocked(const std::string& path, bool* held) {
  std::string from = path;
  {
    std::lock_guard<std::mutex> l(state_->mu);
    if (const Entry* e = state_->Find(path)) {
      if (e->kind == Entry::Kind::kRemoved) return Missing(path);
      if (e->kind == Entry::Kind::kHeld) {
        *held = state_->locked.count(State::LockKey(path)) > 0;
        return Status::Ok();
      }
      from = e->from;
    }
  }
  return disk_->IsLocked(from, held);
}

Status OverlayFileSystem::OpenFolder(const std::string& root, const std::string& dir,
                                     std::unique_ptr<FileSystem>* folder) {
  std::unique_ptr<FileSystem> inner;
  Status s = disk_->OpenFolder(root, dir, &inner);
  if (!s.ok()) return s;
  // The folder starts with a State of its own: changes made in this object are not seen there, nor
  // its changes here. Plain `new` is used because the constructor is private and make_unique
  // cannot reach it.
  folder->reset(new OverlayFileSystem(std::move(inner)));
  return Status::Ok();
}

}  // namespace ver4
