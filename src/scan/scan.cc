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
// finishes it.
bool NeedsConverting(const std::vector<DirEntry>& entries) {
  const DirEntry* n1a = FindFileEntry(entries, kConvertedFile);
  const bool converted = n1a != nullptr && n1a->size > 0;
  if (converted) {
    return std::any_of(entries.begin(), entries.end(), [](const DirEntry& e) {
      return e.kind == EntryKind::kFile && e.name == kCommitNoteName;
    });
  }
  const DirEntry* x1 = FindFileEntry(entries, kMarkerFile);
  return x1 != nullptr && x1->size > 0;
}

// A directory of the walk. `dir` is carried without a trailing separator,
// so that the POSIX root is "" and a Windows drive root is "C:". A drive
// holds thousands of these at once while the pool lists ahead, so each is
// kept small.
struct Folder {
  enum class State : uint8_t { kQueued, kListing, kListed };

  Folder(std::string d, bool root, std::string k)
      : dir(std::move(d)), key(std::move(k)), is_root(root) {}

  const std::string dir;
  // The folder's place in the walk (AppendWalkPosition): compared as byte
  // strings (std::string compares its chars as unsigned), keys are in walk
  // order.
  const std::string key;
  const bool is_root;
  State state = State::kQueued;  // guarded by Walk::mu_
  // Written by whoever lists the folder, before the state becomes kListed;
  // read by the caller after it saw kListed.
  bool is_data_set = false;
  std::unique_ptr<Status> error;                  // why it could not be listed
  std::vector<std::shared_ptr<Folder>> children;  // in walk order
};

// Orders a heap so that its top is the folder first in walk order.
struct LaterInWalk {
  bool operator()(const std::shared_ptr<Folder>& a, const std::shared_ptr<Folder>& b) const {
    return a->key > b->key;
  }
};

// The walk over one tree. The caller's thread takes the folders in walk
// order, each once it is listed; the pool lists the folders that are known
// and not listed yet, the first in walk order first, so that the pool works
// just ahead of the caller. A folder the caller needs that no thread has
// started yet is listed by the caller itself, so it never waits on work
// nobody does.
class Walk {
 public:
  Walk(FileSystem* fs, const ScanOptions& options) : fs_(fs), cancel_(options.cancel) {
    for (int i = 1; i < options.threads; ++i) pool_.emplace_back([this] { Work(); });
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

  // Waits until `folder` is listed, listing it here when no thread has
  // started it. False when the scan was cancelled meanwhile.
  bool Take(const std::shared_ptr<Folder>& folder) {
    std::unique_lock<std::mutex> lock(mu_);
    if (folder->state == Folder::State::kQueued) {
      folder->state = Folder::State::kListing;
      lock.unlock();
      std::vector<DirEntry> entries;
      List(folder.get(), &entries);
      lock.lock();
      Publish(folder.get());
    }
    while (folder->state != Folder::State::kListed) {
      if (Cancelled()) return false;
      awaited_ = folder.get();
      listed_.wait_for(lock, kCancelPoll);
      awaited_ = nullptr;
    }
    --listed_ahead_;
    const bool wake = full_ && listed_ahead_ <= kMaxListedAhead / 2;
    if (wake) full_ = false;
    lock.unlock();
    if (wake) work_ready_.notify_all();
    return true;
  }

  // Makes `folder` known to the pool (the children of a listed folder are
  // made known by Publish).
  void Offer(const std::shared_ptr<Folder>& folder) {
    if (pool_.empty()) return;
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push(folder);
      wake = idle_ > 0;
    }
    if (wake) work_ready_.notify_one();
  }

 private:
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
      std::shared_ptr<Folder> folder = queue_.top();
      queue_.pop();
      // The caller may have listed it itself meanwhile.
      if (folder->state != Folder::State::kQueued) continue;
      if (Cancelled()) {
        // Nothing more is wanted; leave the rest to the caller, who stops.
        queue_ = {};
        continue;
      }
      folder->state = Folder::State::kListing;
      lock.unlock();
      List(folder.get(), &entries);
      lock.lock();
      Publish(folder.get());
    }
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
    folder->children.reserve(static_cast<size_t>(end - entries->begin()));
    uint32_t position = 0;
    for (auto it = entries->begin(); it != end; ++it, ++position) {
      std::string key = folder->key;
      AppendWalkPosition(&key, position);
      folder->children.push_back(
          std::make_shared<Folder>(JoinPath(folder->dir, it->name), false, std::move(key)));
    }
  }

  // Marks `folder` listed and hands its children to the pool. Called with
  // the lock held. Wakes only who waits: a wake-up costs more than listing a
  // small folder.
  void Publish(Folder* folder) {
    folder->state = Folder::State::kListed;
    if (++listed_ahead_ >= kMaxListedAhead) full_ = true;
    if (!pool_.empty()) {
      for (const std::shared_ptr<Folder>& child : folder->children) queue_.push(child);
      if (idle_ > 0 && !full_) {
        if (folder->children.size() > 1) {
          work_ready_.notify_all();
        } else if (!folder->children.empty()) {
          work_ready_.notify_one();
        }
      }
    }
    if (awaited_ == folder) listed_.notify_one();
  }

  FileSystem* const fs_;
  const std::atomic<bool>* const cancel_;

  std::mutex mu_;
  std::condition_variable work_ready_;  // queue_, full_ or stop_ changed
  std::condition_variable listed_;      // awaited_ became kListed
  // Folders known and perhaps not listed, the first in walk order on top.
  // Holds folders the caller listed itself too; the pool passes over them.
  std::priority_queue<std::shared_ptr<Folder>, std::vector<std::shared_ptr<Folder>>, LaterInWalk>
      queue_;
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
  std::string top = root;
  while (!top.empty() && IsPathSeparator(top.back())) top.pop_back();

  Walk walk(fs, options);
  // Depth first with an explicit stack, so that the depth of the tree never
  // reaches the depth of the call stack. Children are pushed in reverse
  // order so that they are popped in ascending order.
  std::vector<std::shared_ptr<Folder>> stack;
  stack.push_back(std::make_shared<Folder>(std::move(top), true, std::string()));
  walk.Offer(stack.back());
  while (!stack.empty()) {
    if (walk.Cancelled()) {
      if (cancelled != nullptr) *cancelled = true;
      return Status::Ok();
    }
    std::shared_ptr<Folder> current = std::move(stack.back());
    stack.pop_back();
    const std::string listing_path = FolderPath(current->dir);
    if (progress) progress(listing_path);
    if (!walk.Take(current)) {
      if (cancelled != nullptr) *cancelled = true;
      return Status::Ok();
    }

    if (current->error != nullptr) {
      if (current->is_root) return *current->error;
      warnings->push_back({listing_path, "フォルダを読み取れないため、スキップしました（" +
                                             current->error->reason() + "）"});
      continue;
    }
    if (current->is_data_set && found) found(current->dir);
    for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
      stack.push_back(std::move(*it));
    }
  }
  return Status::Ok();
}

namespace {

void PutLength(std::string* out, size_t n) {
  for (; n >= 0x80; n >>= 7) out->push_back(static_cast<char>((n & 0x7f) | 0x80));
  out->push_back(static_cast<char>(n));
}

size_t TakeLength(const std::string& in, size_t* at) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = static_cast<unsigned char>(in[(*at)++]);
    n |= static_cast<size_t>(b & 0x7f) << shift;
    if (b < 0x80) return n;
  }
}

}  // namespace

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

void DataSetList::Add(std::string_view dir) {
  size_t shared = 0;
  if (size_ % kRestartEvery == 0) {
    restarts_.push_back(static_cast<uint32_t>(bytes_.size()));
  } else {
    const size_t most = std::min(last_.size(), dir.size());
    while (shared < most && last_[shared] == dir[shared]) ++shared;
  }
  PutLength(&bytes_, shared);
  PutLength(&bytes_, dir.size() - shared);
  bytes_.append(dir.substr(shared));
  last_.assign(dir);
  ++size_;
}

std::string DataSetList::operator[](size_t i) const {
  std::string dir;
  size_t at = restarts_[i / kRestartEvery];
  for (size_t k = i - i % kRestartEvery; k <= i; ++k) {
    const size_t shared = TakeLength(bytes_, &at);
    const size_t rest = TakeLength(bytes_, &at);
    dir.resize(shared);
    dir.append(bytes_, at, rest);
    at += rest;
  }
  return dir;
}

Status ScanForDataSets(FileSystem* fs, const std::string& root, const ScanProgress& progress,
                       std::vector<std::string>* list, std::vector<Warning>* warnings) {
  return ScanForDataSets(
      fs, root, ScanOptions{}, progress, [list](const std::string& dir) { list->push_back(dir); },
      warnings, nullptr);
}

}  // namespace ver4
