#include "scan/scan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/path.h"
#include "platform/pending_file.h"

namespace ver4 {

namespace {

constexpr std::string_view kMarkerFile = "X1.txt";
constexpr std::string_view kConvertedFile = "N1A.txt";
constexpr std::string_view kSkippedAtRoot = "TYUJYOU";
// The only files whose sizes the scan needs.
constexpr std::array<std::string_view, 2> kSizedFiles = {kMarkerFile, kConvertedFile};

// Folders listed ahead of the caller and not yet taken by it. On a local
// disk the threads list faster than the caller takes, and a pool that ran
// further ahead would only hold more folders at once: the memory would grow
// with the drive, and no sooner would the caller be done. On a network
// drive the caller waits for the listings and the pool never gets this far.
// Once the pool has run that far ahead it waits until the caller has taken
// half of them, so that it is woken once for many listings, not once for
// each.
constexpr size_t kMaxListedAhead = 256;

// How often a caller waiting for a listing looks at the cancel flag, which
// is set without telling anyone.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

// An X1.txt with content and no N1A.txt with content: a data set of the
// newer release that has not been converted yet. Or one whose conversion is
// in place but whose commit was stopped before it had deleted the inputs it
// consumed: its note stands beside an N1A.txt with content, and the run
// finishes it. Or one where a run that was killed while another converted
// the folder left its lock file, which the run removes.
bool NeedsConverting(const std::vector<DirEntry>& entries) {
  const DirEntry* n1a = FindFileEntry(entries, kConvertedFile);
  const bool converted = n1a != nullptr && n1a->size > 0;
  if (converted) {
    return std::any_of(entries.begin(), entries.end(), [](const DirEntry& e) {
      return e.kind == EntryKind::kFile &&
             (e.name == kCommitNoteName || IsTempNameOf(e.name, kDataSetLockName));
    });
  }
  const DirEntry* x1 = FindFileEntry(entries, kMarkerFile);
  return x1 != nullptr && x1->size > 0;
}

// A directory of the walk. `dir` is carried without a trailing separator,
// so that the POSIX root is "" and a Windows drive root is "C:".
//
// Only a folder that someone has begun to list is one of these. Its
// subfolders are names in it until the pool or the caller starts on them:
// a drive has folders of hundreds of subfolders, and the walk knows every
// subfolder of every folder on its way down at once.
struct Folder {
  Folder(std::string d, std::string k, bool root)
      : dir(std::move(d)), key(std::move(k)), is_root(root) {}

  const std::string dir;
  // The folder's place in the walk (AppendWalkPosition): compared as byte
  // strings, keys are in walk order.
  const std::string key;
  const bool is_root;

  // Guarded by Walk::mu_.
  bool listed = false;
  uint32_t taken = 0;  // subfolders the caller has claimed (the first ones)
  // Subfolders a thread of the pool has begun to list, by position, until
  // the caller takes them. Empty until the pool starts the first.
  std::vector<std::shared_ptr<Folder>> started;

  // Written by whoever lists the folder, before `listed` turns true; read
  // only after it did.
  bool is_data_set = false;
  std::unique_ptr<Status> error;  // why it could not be listed
  // The subfolders' names in walk order, each ended by a NUL (no name holds
  // one), and where each begins.
  std::string names;
  std::vector<uint32_t> name_starts;

  uint32_t subfolders() const { return static_cast<uint32_t>(name_starts.size()); }
  std::string_view Name(uint32_t i) const { return names.c_str() + name_starts[i]; }
  std::string ChildDir(uint32_t i) const { return JoinPath(dir, Name(i)); }
  std::string ChildKey(uint32_t i) const {
    std::string k = key;
    AppendWalkPosition(&k, i);
    return k;
  }
};

// The next subfolder of a listed folder that the pool may list: the pool's
// work, one entry per folder with subfolders not started yet.
struct Cursor {
  std::shared_ptr<Folder> folder;
  uint32_t next;
  std::string key;  // the key of that subfolder
};

// Orders a heap so that its top is the cursor first in walk order.
struct LaterInWalk {
  bool operator()(const Cursor& a, const Cursor& b) const { return a.key > b.key; }
};

// The walk over one tree. The caller's thread takes the folders in walk
// order, each once it is listed; the pool lists the folders that are known
// and not started yet, the first in walk order first, so that the pool
// works just ahead of the caller. A folder the caller needs that no thread
// has started yet is listed by the caller itself, so it never waits on work
// nobody does.
class Walk {
 public:
  Walk(FileSystem* fs, const ScanOptions& options) : fs_(fs), cancel_(options.cancel) {
    // A thread the system refuses is one fewer in the pool: the folders
    // nobody lists ahead, the caller lists itself.
    for (int i = 1; i < options.threads; ++i) {
      std::thread t;
      if (!options.thread_starter->Start([this] { Work(); }, &t).ok()) break;
      pool_.push_back(std::move(t));
    }
  }

  ~Walk() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : pool_) t.join();
  }

  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }

  // Lists the root here.
  std::shared_ptr<Folder> TakeRoot(std::string dir) {
    auto root = std::make_shared<Folder>(std::move(dir), std::string(), true);
    ListHere(root);
    std::lock_guard<std::mutex> lock(mu_);
    --listed_ahead_;
    return root;
  }

  // The i-th subfolder of `parent`, once it is listed, listing it here when
  // no thread has started it; `dir` is its path. The caller takes a
  // folder's subfolders in order. Null when the scan was cancelled
  // meanwhile.
  std::shared_ptr<Folder> Take(Folder* parent, uint32_t i, std::string dir) {
    std::unique_lock<std::mutex> lock(mu_);
    parent->taken = i + 1;
    std::shared_ptr<Folder> folder;
    if (i < parent->started.size()) folder = std::move(parent->started[i]);
    if (folder == nullptr) {
      lock.unlock();
      folder = std::make_shared<Folder>(std::move(dir), parent->ChildKey(i), false);
      ListHere(folder);
      lock.lock();
    }
    while (!folder->listed) {
      if (Cancelled()) return nullptr;
      awaited_ = folder.get();
      listed_.wait_for(lock, kCancelPoll);
      awaited_ = nullptr;
    }
    --listed_ahead_;
    const bool wake = full_ && listed_ahead_ <= kMaxListedAhead / 2;
    if (wake) full_ = false;
    lock.unlock();
    if (wake) work_ready_.notify_all();
    return folder;
  }

 private:
  // Lists `folder` on the caller's thread.
  void ListHere(const std::shared_ptr<Folder>& folder) {
    List(folder.get(), &caller_entries_);
    Wakes wakes;
    {
      std::lock_guard<std::mutex> lock(mu_);
      wakes = Publish(folder);
    }
    Wake(wakes);
  }

  void Work() {
    // Kept from listing to listing, so that a thread does not allocate it
    // anew each time.
    std::vector<DirEntry> entries;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      work_ready_.wait(lock, [this] { return stop_ || (!queue_.empty() && !full_); });
      --idle_;
      if (stop_) return;
      if (Cancelled()) {
        // Nothing more is wanted; leave the rest to the caller, who stops.
        queue_ = {};
        continue;
      }
      Cursor cursor = queue_.top();
      queue_.pop();
      Folder* parent = cursor.folder.get();
      // The caller may have gone past the cursor, listing folders itself.
      uint32_t i = cursor.next;
      if (i < parent->taken) {
        i = parent->taken;
        if (i >= parent->subfolders()) continue;
        cursor.key = parent->ChildKey(i);
      }
      auto folder = std::make_shared<Folder>(parent->ChildDir(i), std::move(cursor.key), false);
      if (parent->started.empty()) parent->started.resize(parent->subfolders());
      parent->started[i] = folder;
      Wakes wakes;
      if (i + 1 < parent->subfolders()) {
        // The rest of the folder is work for another thread meanwhile.
        queue_.push({std::move(cursor.folder), i + 1, parent->ChildKey(i + 1)});
        wakes.work = idle_ > 0 && !full_;
      }
      lock.unlock();
      Wake(wakes);
      List(folder.get(), &entries);
      lock.lock();
      wakes = Publish(folder);
      if (wakes.work || wakes.caller) {
        lock.unlock();
        Wake(wakes);
        lock.lock();
      }
    }
  }

  // Whom a change of the walk's state is to wake. Decided with the lock
  // held, done once it is released: a thread woken while the lock is still
  // held would only wake to wait for it, two more system calls each time.
  struct Wakes {
    bool work = false;    // an idle thread of the pool
    bool caller = false;  // the caller, waiting for the folder just listed
  };
  void Wake(const Wakes& wakes) {
    if (wakes.work) work_ready_.notify_one();
    if (wakes.caller) listed_.notify_one();
  }

  // Lists `folder` into `entries` and works out what it holds. Runs without
  // the lock.
  void List(Folder* folder, std::vector<DirEntry>* entries) {
    Status s = fs_->ListDirectoryForWalk(FolderPath(folder->dir), kSizedFiles, entries);
    if (!s.ok()) {
      folder->error = std::make_unique<Status>(std::move(s));
      return;
    }
    folder->is_data_set = NeedsConverting(*entries);

    // Links and junctions are never followed: they could lead out of the
    // scanned tree or round in a circle.
    auto end = std::remove_if(entries->begin(), entries->end(), [folder](const DirEntry& e) {
      return e.kind != EntryKind::kDirectory ||
             (folder->is_root && EqualsIgnoreAsciiCase(e.name, kSkippedAtRoot));
    });
    // Listings come in whatever order the platform gives; sorting fixes the
    // order of the data sets, and so the order of new master codes.
    std::sort(entries->begin(), end,
              [](const DirEntry& a, const DirEntry& b) { return FoldedNameLess(a.name, b.name); });
    size_t bytes = 0;
    for (auto it = entries->begin(); it != end; ++it) bytes += it->name.size() + 1;
    folder->names.reserve(bytes);
    folder->name_starts.reserve(static_cast<size_t>(end - entries->begin()));
    for (auto it = entries->begin(); it != end; ++it) {
      folder->name_starts.push_back(static_cast<uint32_t>(folder->names.size()));
      folder->names.append(it->name);
      folder->names.push_back('\0');
    }
  }

  // Marks `folder` listed and hands its subfolders to the pool. Called with
  // the lock held; the caller wakes whom it returns. Wakes only who waits: a
  // wake-up costs more than listing a small folder.
  Wakes Publish(const std::shared_ptr<Folder>& folder) {
    Wakes wakes;
    folder->listed = true;
    if (++listed_ahead_ >= kMaxListedAhead) full_ = true;
    if (!pool_.empty() && folder->subfolders() > 0) {
      queue_.push({folder, 0, folder->ChildKey(0)});
      wakes.work = idle_ > 0 && !full_;
    }
    wakes.caller = awaited_ == folder.get();
    return wakes;
  }

  FileSystem* const fs_;
  const std::atomic<bool>* const cancel_;
  std::vector<DirEntry> caller_entries_;  // the caller's listing buffer

  std::mutex mu_;
  std::condition_variable work_ready_;  // queue_, full_ or stop_ changed
  std::condition_variable listed_;      // awaited_ was listed
  // Where the pool may go on, the first in walk order on top.
  std::priority_queue<Cursor, std::vector<Cursor>, LaterInWalk> queue_;
  size_t listed_ahead_ = 0;          // listed and not yet taken by the caller
  bool full_ = false;                // the pool waits for the caller to catch up
  int idle_ = 0;                     // threads of the pool waiting for work
  const Folder* awaited_ = nullptr;  // the folder the caller waits for
  bool stop_ = false;

  std::vector<std::thread> pool_;  // last, so it starts after the rest is set up
};

}  // namespace

Status ScanForDataSets(FileSystem* fs, const std::string& root, const ScanOptions& options,
                       const ScanProgress& progress,
                       const std::function<void(const std::string& dir)>& found,
                       std::vector<Warning>* warnings, bool* cancelled) {
  if (cancelled != nullptr) *cancelled = false;
  if (root.empty()) return Status::Invalid("", "検索するフォルダが指定されていません");
  std::string top(TrimTrailingSeparators(root));

  Walk walk(fs, options);
  // What a cancelled scan ends with: what was found until then stands.
  auto stopped = [cancelled] {
    if (cancelled != nullptr) *cancelled = true;
    return Status::Ok();
  };
  if (walk.Cancelled()) return stopped();
  if (progress) progress(FolderPath(top));
  std::shared_ptr<Folder> folder = walk.TakeRoot(std::move(top));
  if (folder->error != nullptr) return *folder->error;
  if (folder->is_data_set && found) found(folder->dir);
  // Depth first with an explicit stack, so that the depth of the tree never
  // reaches the depth of the call stack: for each folder on the way down,
  // the next of its subfolders to take.
  struct Frame {
    std::shared_ptr<Folder> folder;
    uint32_t next;
  };
  std::vector<Frame> stack;
  if (folder->subfolders() > 0) stack.push_back({std::move(folder), 0});
  while (!stack.empty()) {
    if (walk.Cancelled()) return stopped();
    Frame& frame = stack.back();
    if (frame.next == frame.folder->subfolders()) {
      stack.pop_back();
      continue;
    }
    const uint32_t i = frame.next++;
    std::string dir = frame.folder->ChildDir(i);
    const std::string listing_path = FolderPath(dir);
    if (progress) progress(listing_path);
    folder = walk.Take(frame.folder.get(), i, std::move(dir));
    if (folder == nullptr) return stopped();
    if (folder->error != nullptr) {
      warnings->push_back({listing_path, "フォルダを読み取れないため、スキップしました（" +
                                             folder->error->reason() + "）"});
      continue;
    }
    if (folder->is_data_set && found) found(folder->dir);
    if (folder->subfolders() > 0) stack.push_back({std::move(folder), 0});
  }
  return Status::Ok();
}

void AppendWalkPosition(std::string* key, uint32_t position) {
  if (position < 0x80) {
    key->push_back(static_cast<char>(position));
  } else if (position < 0x4000) {
    key->push_back(static_cast<char>(0x80 | (position >> 8)));
    key->push_back(static_cast<char>(position & 0xff));
  } else {
    key->push_back(static_cast<char>(0xc0));
    for (int shift = 24; shift >= 0; shift -= 8) {
      key->push_back(static_cast<char>((position >> shift) & 0xff));
    }
  }
}

Status ScanForDataSets(FileSystem* fs, const std::string& root, const ScanProgress& progress,
                       std::vector<std::string>* list, std::vector<Warning>* warnings) {
  return ScanForDataSets(
      fs, root, ScanOptions{}, progress, [list](const std::string& dir) { list->push_back(dir); },
      warnings, nullptr);
}

}  // namespace ver4
