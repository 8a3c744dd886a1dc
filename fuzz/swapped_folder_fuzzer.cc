// A run over a drive on the real file system whose folders another account
// swaps while it goes: a data set's folder, or a folder above it, swapped
// for a link into a folder outside the drive, moved away or replaced by a
// file; a link, a FIFO or a folder planted at a name in a data set or at
// the masters' lock. The input chooses what is swapped and when: before
// the scan, when the run opens a data set's folder (just before or just
// after), or once the run has made a given number of file calls. Whatever
// happens, the run ends and nothing below "outside" changes: no name, no
// byte, no mode, no time.
//
// Each input is a fresh scratch folder: settings and masters, a drive of
// up to three small data sets (drive/A, drive/S/B, drive/S/T/C), and
// "outside" with a data set at each of those places and a victim data set,
// each holding what a run would delete or replace were it led there (title
// and header inputs, an empty input, a leftover of the program's own name
// form). POSIX only (fuzz/CMakeLists.txt): links and FIFOs are what it
// plants.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter.h"
#include "fuzz_input.h"
#include "testing/faulty_file_system.h"
#include "testing/old_release.h"
#include "testing/scratch.h"

namespace {

using ver4::DirEntry;
using ver4::FileInfo;
using ver4::FileLock;
using ver4::FileSystem;
using ver4::LockFileKind;
using ver4::ReadableFile;
using ver4::Status;
using ver4::WritableFile;
using ver4::fuzz::Picker;

constexpr const char* kDataSets[] = {"drive/A", "drive/S/B", "drive/S/T/C"};
constexpr const char* kParents[] = {"drive/S", "drive/S/T"};
// Names planted in a data set: inputs, outputs, a case variant of the
// marker, the program's own temporary and note names.
constexpr const char* kPlantNames[] = {
    "titl01.txt",       "X5.hed", "X1.TXT",
    "N1.txt",           "N5.hed", "n1a.TXT",
    "CNT.TXT",          "X6.TXT", "~v4c-N1.txt.0123456789ab.tmp",
    "~v4c-commit.note",
};
// What a planted link leads to.
constexpr const char* kLinkTargets[] = {
    "outside/victim/titl01.txt",
    "outside/victim/X6.TXT",
    "outside/victim/~v4c-N1.txt.0123456789ab.tmp",
    "outside/files/secret.txt",
    "outside/victim",
    "outside/S",
};

// What stands at `path` and below it (links not followed): for every entry
// its name, kind, mode, file number, link count, size, modification time
// and bytes or link text, by its path from `rel`.
void Snapshot(const std::string& path, const std::string& rel,
              std::map<std::string, std::string>* out) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    (*out)[rel] = "missing";
    return;
  }
  std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                  std::to_string(st.st_nlink) + " " + std::to_string(st.st_size) + " " +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                  " ";
  if (S_ISREG(st.st_mode)) {
    std::ifstream f(path, std::ios::binary);
    v.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } else if (S_ISLNK(st.st_mode)) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n > 0) v.append(buf, static_cast<size_t>(n));
  }
  (*out)[rel] = std::move(v);
  if (!S_ISDIR(st.st_mode)) return;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    Snapshot(path + "/" + name, rel + "/" + name, out);
  }
  ::closedir(d);
}

// One swap or plant, and when it happens.
struct Event {
  enum class When { kBeforeScan, kBeforeOpen, kAfterOpen, kAfterCalls };
  enum class What { kLinkToMirror, kLinkToVictim, kMoveAway, kFile, kLink, kFifo, kFolder };
  When when = When::kBeforeScan;
  size_t open_of = 0;  // the data set whose opening it waits for
  int calls = 0;       // the file calls it waits for
  What what = What::kLinkToMirror;
  std::string place;  // relative to the scratch folder
  std::string link_target;
  bool done = false;
};

class OtherAccount {
 public:
  explicit OtherAccount(const ver4::test::ScratchDir& dir) : dir_(dir) {}

  void Do(Event* e) {
    if (e->done) return;
    e->done = true;
    // What another account does within the drive: never through a link an
    // earlier event made, which would reach outside.
    if (ThroughLink(e->place)) return;
    const std::string at = dir_.Path(e->place);
    const std::string away = dir_.Path("moved-" + std::to_string(moved_++));
    switch (e->what) {
      case Event::What::kLinkToMirror:
      case Event::What::kLinkToVictim:
        if (::rename(at.c_str(), away.c_str()) != 0) return;
        (void)::symlink(dir_.Path(e->link_target).c_str(), at.c_str());
        return;
      case Event::What::kMoveAway:
        (void)::rename(at.c_str(), away.c_str());
        return;
      case Event::What::kFile:
        if (::rename(at.c_str(), away.c_str()) != 0) return;
        dir_.Write(e->place, "1,1.00,0,a\r\n");
        return;
      case Event::What::kLink:
      case Event::What::kFifo:
      case Event::What::kFolder:
        // Whatever stood there goes aside, within the drive.
        (void)::rename(at.c_str(), away.c_str());
        if (e->what == Event::What::kLink) {
          (void)::symlink(dir_.Path(e->link_target).c_str(), at.c_str());
        } else if (e->what == Event::What::kFifo) {
          (void)::mkfifo(at.c_str(), 0666);
        } else {
          (void)::mkdir(at.c_str(), 0777);
        }
        return;
    }
  }

 private:
  // True when a folder above `place` is a link.
  bool ThroughLink(const std::string& place) const {
    for (size_t slash = place.find('/'); slash != std::string::npos;
         slash = place.find('/', slash + 1)) {
      struct stat st;
      if (::lstat(dir_.Path(place.substr(0, slash)).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return true;
      }
    }
    return false;
  }

  const ver4::test::ScratchDir& dir_;
  int moved_ = 0;
};

// The real file system, with the events done at their moments. A data
// set's folder is the real one as opened (its calls counted), exactly as
// the run would have it.
class SwappingFileSystem : public ver4::FileSystemWrapper {
 public:
  SwappingFileSystem(const ver4::test::ScratchDir& dir, OtherAccount* other,
                     std::vector<Event>* events)
      : FileSystemWrapper(ver4::RealFileSystem()), dir_(dir), other_(other), events_(events) {}

  void StartCounting() {
    std::lock_guard<std::mutex> guard(mu_);
    counting_ = true;
  }

  // One file call: the events waiting for it are done first.
  void Tick() {
    std::lock_guard<std::mutex> guard(mu_);
    if (!counting_) return;
    ++calls_;
    for (Event& e : *events_) {
      if (e.when == Event::When::kAfterCalls && calls_ >= e.calls) other_->Do(&e);
    }
  }

  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override {
    Tick();
    AtOpen(dir, Event::When::kBeforeOpen);
    std::unique_ptr<FileSystem> real;
    Status s = target()->OpenFolder(root, dir, &real);
    AtOpen(dir, Event::When::kAfterOpen);
    if (s.ok()) *folder = std::make_unique<CountedFolder>(this, std::move(real));
    return s;
  }

  Status GetFileSize(const std::string& path, uint64_t* size) override {
    Tick();
    return FileSystemWrapper::GetFileSize(path, size);
  }
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    Tick();
    return FileSystemWrapper::ListDirectory(dir, entries);
  }
  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    Tick();
    return FileSystemWrapper::OpenForRead(path, file);
  }
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    Tick();
    return FileSystemWrapper::CreateWritable(path, file);
  }
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    Tick();
    return FileSystemWrapper::CreateNewWritable(path, file);
  }
  Status OpenForReadNoFollow(const std::string& path,
                             std::unique_ptr<ReadableFile>* file) override {
    Tick();
    return FileSystemWrapper::OpenForReadNoFollow(path, file);
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    Tick();
    return FileSystemWrapper::RenameFile(from, to);
  }
  Status RemoveFile(const std::string& path) override {
    Tick();
    return FileSystemWrapper::RemoveFile(path);
  }
  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    Tick();
    return FileSystemWrapper::GetFileInfo(path, info);
  }
  Status SyncDirectory(const std::string& dir) override {
    Tick();
    return FileSystemWrapper::SyncDirectory(dir);
  }
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override {
    Tick();
    return FileSystemWrapper::TryLock(path, kind, lock);
  }
  Status IsLocked(const std::string& path, bool* held) override {
    Tick();
    return FileSystemWrapper::IsLocked(path, held);
  }

 private:
  // A data set's folder as the real file system opened it; every call is
  // counted, then goes to that folder.
  class CountedFolder : public ver4::FileSystemWrapper {
   public:
    CountedFolder(SwappingFileSystem* outer, std::unique_ptr<FileSystem> real)
        : FileSystemWrapper(real.get()), outer_(outer), real_(std::move(real)) {}

    Status GetFileSize(const std::string& path, uint64_t* size) override {
      outer_->Tick();
      return FileSystemWrapper::GetFileSize(path, size);
    }
    Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
      outer_->Tick();
      return FileSystemWrapper::ListDirectory(dir, entries);
    }
    Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
      outer_->Tick();
      return FileSystemWrapper::OpenForRead(path, file);
    }
    Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
      outer_->Tick();
      return FileSystemWrapper::CreateWritable(path, file);
    }
    Status CreateNewWritable(const std::string& path,
                             std::unique_ptr<WritableFile>* file) override {
      outer_->Tick();
      return FileSystemWrapper::CreateNewWritable(path, file);
    }
    Status OpenForReadNoFollow(const std::string& path,
                               std::unique_ptr<ReadableFile>* file) override {
      outer_->Tick();
      return FileSystemWrapper::OpenForReadNoFollow(path, file);
    }
    Status RenameFile(const std::string& from, const std::string& to) override {
      outer_->Tick();
      return FileSystemWrapper::RenameFile(from, to);
    }
    Status RemoveFile(const std::string& path) override {
      outer_->Tick();
      return FileSystemWrapper::RemoveFile(path);
    }
    Status GetFileInfo(const std::string& path, FileInfo* info) override {
      outer_->Tick();
      return FileSystemWrapper::GetFileInfo(path, info);
    }
    Status SyncDirectory(const std::string& dir) override {
      outer_->Tick();
      return FileSystemWrapper::SyncDirectory(dir);
    }
    Status TryLock(const std::string& path, LockFileKind kind,
                   std::unique_ptr<FileLock>* lock) override {
      outer_->Tick();
      return FileSystemWrapper::TryLock(path, kind, lock);
    }
    Status IsLocked(const std::string& path, bool* held) override {
      outer_->Tick();
      return FileSystemWrapper::IsLocked(path, held);
    }
    // SyncAll is the folder's own: it flushes the files the folder made.
    Status SyncAll(std::span<WritableFile* const> files) override { return real_->SyncAll(files); }

   private:
    SwappingFileSystem* outer_;
    std::unique_ptr<FileSystem> real_;
  };

  void AtOpen(const std::string& dir, Event::When when) {
    std::lock_guard<std::mutex> guard(mu_);
    for (Event& e : *events_) {
      if (e.when == when && dir == dir_.Path(kDataSets[e.open_of])) other_->Do(&e);
    }
  }

  const ver4::test::ScratchDir& dir_;
  std::mutex mu_;  // guards all below: a commit may run beside the next data set
  OtherAccount* other_;
  std::vector<Event>* events_;
  bool counting_ = false;
  int calls_ = 0;
};

// A small data set with something of each kind a run deletes or replaces.
void WriteDataSet(const ver4::test::ScratchDir& dir, const std::string& at, std::string_view soil) {
  dir.Write(at + "/X1.TXT", "1,1.00,0," + std::string(soil) + "\r\n");
  dir.Write(at + "/titl01.txt", ver4::test::Sj("業務名") + "\r\n");
  dir.Write(at + "/X4.TXT", "1,1.00,a,b,c\r\n");
  dir.Write(at + "/X5.hed", "hed\r\n");
  dir.Write(at + "/X6.TXT", "");
  dir.Write(at + "/~v4c-N1.txt.0123456789ab.tmp", "left\r\n");
}

[[noreturn]] void Fail(const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after) {
  for (const auto& [path, v] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      std::fprintf(stderr, "outside lost %s\n", path.c_str());
    } else if (it->second != v) {
      std::fprintf(stderr, "outside changed %s\n", path.c_str());
    }
  }
  for (const auto& [path, v] : after) {
    if (before.count(path) == 0) std::fprintf(stderr, "outside gained %s\n", path.c_str());
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Each input makes a scratch drive and flushes what it converts: a
  // file system in memory keeps that quick where there is one.
  struct stat st;
  if (std::getenv("TMPDIR") == nullptr && ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
      ::access("/dev/shm", W_OK) == 0) {
    ::setenv("TMPDIR", "/dev/shm", 0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Picker p(std::string_view(reinterpret_cast<const char*>(data), size));
  const uint8_t flags = p.Byte();
  // Which data sets the drive holds; at least one.
  const uint8_t present = static_cast<uint8_t>(~flags & 7) == 0 ? 1 : ~flags & 7;

  std::vector<Event> events(p.Below(5));
  for (Event& e : events) {
    const size_t kind = p.Below(4);
    const size_t slot = p.Below(3);
    switch (kind) {
      case 0:  // a data set's folder
      case 1:  // a folder above one
        e.place = kind == 0 ? kDataSets[slot] : kParents[slot % 2];
        switch (p.Below(4)) {
          case 0:
            e.what = Event::What::kLinkToMirror;
            e.link_target = "outside/" + e.place.substr(std::string_view("drive/").size());
            break;
          case 1:
            e.what = Event::What::kLinkToVictim;
            e.link_target = "outside/victim";
            break;
          case 2:
            e.what = Event::What::kMoveAway;
            break;
          default:
            e.what = Event::What::kFile;
        }
        break;
      default: {  // a name in a data set, or the masters' lock
        e.place = kind == 2 ? std::string(kDataSets[slot]) + "/" +
                                  kPlantNames[p.Below(std::size(kPlantNames))]
                            : std::string("old/") + ver4::kMastersLockName;
        const size_t what = p.Below(3);
        e.what = what == 0   ? Event::What::kLink
                 : what == 1 ? Event::What::kFifo
                             : Event::What::kFolder;
        e.link_target = kLinkTargets[p.Below(std::size(kLinkTargets))];
      }
    }
    const size_t when = p.Below(4);
    e.when = static_cast<Event::When>(when);
    e.open_of = p.Below(3);
    e.calls = 1 + static_cast<int>(p.Byte()) * 2;
  }

  ver4::test::ScratchDir dir;
  ver4::test::WriteOldRelease(dir);
  const std::string soil = ver4::test::Sj("礫混じり砂質粘土");
  for (size_t i = 0; i < std::size(kDataSets); ++i) {
    if ((present >> i) & 1) WriteDataSet(dir, kDataSets[i], soil);
    // The same places outside, for a link that keeps the rest of the path.
    WriteDataSet(dir, std::string("outside/") + (kDataSets[i] + std::string_view("drive/").size()),
                 soil);
  }
  WriteDataSet(dir, "outside/victim", soil);
  dir.Write("outside/files/secret.txt", "not the program's to change\r\n");

  std::map<std::string, std::string> before;
  Snapshot(dir.Path("outside"), "outside", &before);
  Snapshot(dir.Path("settings"), "settings", &before);

  OtherAccount other(dir);
  SwappingFileSystem fs(dir, &other, &events);
  ver4::Converter converter(&fs, dir.Path("settings"));
  if (!converter.StartUp()) std::abort();
  converter.set_scan_threads(1);
  converter.set_overlap_commits((flags & 8) != 0);
  for (Event& e : events) {
    if (e.when == Event::When::kBeforeScan) other.Do(&e);
  }
  fs.StartCounting();
  (void)converter.Run(dir.Path("drive"));

  std::map<std::string, std::string> after;
  Snapshot(dir.Path("outside"), "outside", &after);
  Snapshot(dir.Path("settings"), "settings", &after);
  if (after != before) Fail(before, after);
  return 0;
}
