// Every call the system makes into the file system goes through FileSystem,
// so that tests can make a chosen call fail and each platform has its own
// implementation (file_system_posix.cc, file_system_win32.cc).
//
// Paths are native paths in UTF-8 ("/" separated on POSIX, "\" on Windows).
//
// Threads. Every implementation must allow any of its calls from several
// threads at once:
// - the scan lists folders from up to eight threads at once (and the
//   caller's), through ListDirectoryForWalk and what it is built on;
// - each data set's commit (its flushes, moves, removals, SyncDirectory)
//   runs on a thread of its own while the next data set is opened, read,
//   written and locked on the converting thread, so every call may come
//   from two threads at once;
// - SyncAll may flush its files from threads of its own;
// - the command line's stop removes the run's temporary files from the
//   signal watcher's thread while the converting thread's calls go on.
// A file or a FileLock may be used and destroyed on another thread than
// the one that made it (a data set's outputs and lock end with its commit),
// though never by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/path.h"
#include "platform/status.h"

namespace ver4 {

enum class EntryKind { kFile, kDirectory, kLink, kOther };

struct DirEntry {
  std::string name;                    // no directory part; never "." or ".."
  EntryKind kind = EntryKind::kOther;  // links are kLink, never followed
  uint64_t size = 0;                   // bytes, for kFile entries
};

// What GetFileInfo tells of a file, enough to notice cheaply that another
// program changed it.
struct FileInfo {
  EntryKind kind = EntryKind::kOther;  // of the name itself: a link is kLink
  uint64_t size = 0;
  // Identity (device and file number) and modification time. Without them
  // (has_identity false) a change can be told only by reading the file.
  bool has_identity = false;
  uint64_t device = 0;
  uint64_t file_id = 0;
  int64_t mtime_ns = 0;
  // POSIX: the account that owns the file (OwnedByAnotherAccount tells
  // whether it is the one running). Without it (has_owner false) the file
  // is taken for the running account's own.
  bool has_owner = false;
  uint64_t owner = 0;

  // Same file, same size, same modification time.
  bool SameAs(const FileInfo& o) const {
    return has_identity && o.has_identity && kind == o.kind && size == o.size &&
           device == o.device && file_id == o.file_id && mtime_ns == o.mtime_ns;
  }
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes starting at offset into buf; *got is the number read,
  // 0 at or past the end of the file. Every implementation fills buf as far
  // as the file allows: fewer than n bytes only at the end of the file, so
  // that a reader stops there without asking again.
  virtual Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) = 0;
  // What GetFileInfo would have told of the file when it was opened, where
  // opening it told that without a call of its own (POSIX: the check that
  // it is a regular file reads it); false where it did not.
  virtual bool InfoAtOpen(FileInfo* info) const {
    (void)info;
    return false;
  }
  // InfoAtOpen's size.
  bool SizeAtOpen(uint64_t* size) const {
    FileInfo info;
    if (!InfoAtOpen(&info)) return false;
    *size = info.size;
    return true;
  }
};

// How many flushes SyncAll keeps waiting at once on a file server.
inline constexpr size_t kFileServerFlushes = 8;

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Flushes to the device (fsync).
  virtual Status Sync() = 0;
  virtual Status Close() = 0;

  // --- Used by FileSystem::SyncAll; the defaults suit any platform ---

  // Starts writing the file's data to the device without waiting (Linux
  // sync_file_range), so that the flushes of many files overlap.
  virtual Status StartWriteBack() { return Status::Ok(); }
  // Flushes the data and what is needed to read it back (fdatasync): a new
  // file's size, not its times.
  virtual Status SyncData() { return Sync(); }
  // True when the file lies on a file server, where each flush is a round
  // trip that waits on the network rather than on a local device.
  virtual bool OnFileServer() { return false; }

  // Sets the file's modification time (nanoseconds since 1970 UTC), so that
  // a file put back holds the time it had. Call it after the last Append:
  // a later write sets the time again. Unsupported where the file system
  // keeps no times.
  virtual Status SetModificationTime(int64_t /*mtime_ns*/) {
    return Status::Unsupported("", "時刻を設定できません");
  }
};

// Forwards every call of a file to the file it wraps, so that a file system
// that changes a few calls of its files overrides only those.
class WritableFileWrapper : public WritableFile {
 public:
  explicit WritableFileWrapper(std::unique_ptr<WritableFile> target) : target_(std::move(target)) {}

  WritableFile* target() const { return target_.get(); }

  Status Append(std::string_view data) override { return target_->Append(data); }
  Status Sync() override { return target_->Sync(); }
  Status Close() override { return target_->Close(); }
  Status StartWriteBack() override { return target_->StartWriteBack(); }
  Status SyncData() override { return target_->SyncData(); }
  bool OnFileServer() override { return target_->OnFileServer(); }
  Status SetModificationTime(int64_t mtime_ns) override {
    return target_->SetModificationTime(mtime_ns);
  }

 private:
  const std::unique_ptr<WritableFile> target_;
};

// An exclusive lock on a lock file (FileSystem::TryLock). It ends when this
// object is destroyed, and the system ends it when the process ends,
// however it ends, so a killed run never leaves a lock behind.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class LockFileKind {
  // A name that every run uses, such as the masters' folder's lock file:
  // created when missing, used as it is when present, never deleted.
  // Deleting it would race: a third run could create and lock a new file of
  // that name while the second still holds the old one.
  kShared,
  // A new file under a name of its own (TempNameFor), which tells other runs
  // that this one is alive: refused when anything of that name exists, and
  // removed when the lock ends. One that a killed run left is unlocked, so
  // the next run can tell it from a live one and remove it.
  kOwn,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Size in bytes of a regular file. NotFound when nothing of that name
  // exists; never creates or opens the file for writing.
  virtual Status GetFileSize(const std::string& path, uint64_t* size) = 0;

  // Entries of a directory with their kinds, without "." and "..". Symbolic
  // links (and junctions) are reported as kLink and not followed.
  virtual Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) = 0;

  // ListDirectory for a walk over a whole drive, where a call per entry
  // costs more than the listing: each entry's kind as the listing itself
  // gives it where the platform can, and the size only of the file entries
  // whose names equal one of `sized` ignoring ASCII letter case; every other
  // file entry has size 0. The default is ListDirectory, which sizes every
  // file.
  virtual Status ListDirectoryForWalk(const std::string& dir,
                                      std::span<const std::string_view> sized,
                                      std::vector<DirEntry>* entries);

  // Opens a regular file for reading. Anything else (a folder, a FIFO, a
  // device) is refused at once, never waited on. A link is followed.
  virtual Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;

  // Creates the file, or empties an existing one, for writing from the start.
  // Refuses what is not a regular file, without waiting on it.
  virtual Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;

  // --- Calls for names that others may have planted a link, a FIFO or a
  // device at. Every file system must give their guarantee itself: there is
  // no default that could quietly drop it. ---

  // Creates `path` as a new regular file for writing. Refused when anything
  // of that name exists, a link (even one that leads nowhere) included: a
  // link is never followed and nothing that exists is opened.
  virtual Status CreateNewWritable(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) = 0;

  // OpenForRead for a file that must stand in its directory itself: a link
  // at `path` is refused, never followed.
  virtual Status OpenForReadNoFollow(const std::string& path,
                                     std::unique_ptr<ReadableFile>* file) = 0;

  // Moves `from` over `to` in one step, replacing an existing `to`.
  virtual Status RenameFile(const std::string& from, const std::string& to) = 0;

  // Removes the entry of exactly the name `path` ends in (a link itself,
  // never what it leads to). Where the file system ignores letter case, an
  // entry whose stored name differs from it only in case is not removed:
  // NotFound, so that removing one of two case variants never takes the
  // other. (Windows checks the stored name; POSIX names are exact already.)
  virtual Status RemoveFile(const std::string& path) = 0;

  // Kind, size and, where the platform has them, identity and modification
  // time of `path` itself (a link is not followed). NotFound when nothing of
  // that name exists. The default knows only what GetFileSize tells.
  virtual Status GetFileInfo(const std::string& path, FileInfo* info);

  // Makes the directory's entries (files moved in, created or removed)
  // durable. A platform whose moves are durable once the call returns does
  // nothing here, but says so itself: a file system that forgot this call
  // would lose a commit at a power cut.
  virtual Status SyncDirectory(const std::string& dir) = 0;

  // Makes every file durable, as Sync on each would: the write-back of all
  // of them is started first, then each is flushed, so the device sees one
  // batch instead of one file at a time. Files on a file server are flushed
  // several at once, their round trips overlapping. The first error is
  // returned; the files stay open.
  virtual Status SyncAll(std::span<WritableFile* const> files);

  // The directory that holds the settings files: the Windows system
  // directory; elsewhere $VER4CONV_SYSTEM_DIR, else $XDG_CONFIG_HOME/ver4conv,
  // else ~/.config/ver4conv.
  virtual std::string SettingsDirectory() = 0;

  // Opens `path` for appending, creating it when it is absent. For the run
  // log only: data files are always written whole through a PendingFile.
  virtual Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file);

  // Creates the directory `path` (its parent must exist); an existing
  // directory is not an error.
  virtual Status MakeDirectory(const std::string& path);

  // `path` as the file system takes it: a relative path joined to the
  // working directory (and, on Windows, to the current drive), so that a
  // message can name the place a relative setting leads to. The default
  // returns `path` as it is.
  virtual std::string AbsolutePath(const std::string& path);

  // Where the program keeps what it records of its runs:
  // %LOCALAPPDATA%\ver4conv on Windows; elsewhere $XDG_STATE_HOME/ver4conv,
  // else ~/.local/state/ver4conv. Empty when there is no such place.
  virtual std::string StateDirectory();

  // Takes the exclusive lock on the lock file `path` without waiting, never
  // through a link. A file it creates is usable by every account that may
  // write the folder (POSIX: mode 0666 whatever the umask; Windows: the
  // folder's inherited rights), so that no run's lock file shuts out the
  // runs of another account for good; one that exists is never changed.
  // - Busy when another holder has it: another process, or another
  //   FileLock of this process.
  // - NotFound when the folder is missing; Unsupported when no lock can be
  //   had there at all (a read-only folder or drive, a drive without
  //   locks). Nothing stands in anyone's way then.
  // - Any other error when something stands at `path` that cannot be taken:
  //   a file this account may not write (another account's), a folder, a
  //   link, a FIFO. Whether anyone holds it cannot be told, so the caller
  //   must take it for held by someone.
  // The default cannot lock (Unsupported).
  virtual Status TryLock(const std::string& path, LockFileKind kind,
                         std::unique_ptr<FileLock>* lock);

  // Whether a live holder has a lock on the existing file `path` (another
  // process, or a FileLock of this one). Nothing is created, locked for
  // longer than the test, or followed; a file this account may read but not
  // write is tested all the same. What is not a regular file (a link, a
  // FIFO) is never a lock, and on a drive without locks nothing is held:
  // false for those. NotFound when nothing is there. Any other error (a file
  // this account may not open) leaves the answer unknown, and the caller
  // must take the file for held.
  virtual Status IsLocked(const std::string& path, bool* held) = 0;

  // Opens the folder `dir` for work that must stay inside it, such as a
  // data set's conversion: the returned file system takes only the folder
  // itself (FolderPath(dir)) and the plain names in it (JoinPath(dir,
  // name)), and every call it makes reaches the folder as it was opened
  // here, so that a folder swapped for a link afterwards is never followed.
  // `root` is the folder the user named and is taken as it is; below it no
  // component of `dir` may be a link or a junction. When `dir` does not lie
  // below `root`, its last component alone is held to that. A component that
  // is a link, or not a folder, gives IoError naming `dir`. The result's
  // GetFileInfo takes the folder itself too, telling the folder as opened.
  // A folder's file system opens only the folders below itself, asked with
  // itself as `root`: a run opens its root so once and every data set's
  // folder from it, which on POSIX is the root as it was opened then.
  // REQUIRES: the result is destroyed before this file system.
  virtual Status OpenFolder(const std::string& root, const std::string& dir,
                            std::unique_ptr<FileSystem>* folder) = 0;

  // --- Built on the calls above ---

  // Finds `path` whatever the letter case of its last component: the exact
  // name wins, else the first match in byte order. *actual is the path of the
  // existing file; NotFound when no entry matches.
  virtual Status ResolveName(const std::string& path, std::string* actual);

  // MakeDirectory for `path` and every missing directory above it.
  Status MakeDirectories(const std::string& path);
};

// Forwards every call to a target file system, so that a file system that
// changes a few calls of another (a test's fault, a stop, a check of each
// path) overrides only those. ListDirectoryForWalk and SyncAll are the base
// class's, built on this wrapper's calls, so that an override of
// ListDirectory sees the scan's listings too and an override of the files'
// flushes sees SyncAll's; a derived class that changes neither may forward
// them to the target's own, faster ones.
class FileSystemWrapper : public FileSystem {
 public:
  // REQUIRES: target outlives this object.
  explicit FileSystemWrapper(FileSystem* target) : target_(target) {}

  FileSystem* target() const { return target_; }

  Status GetFileSize(const std::string& path, uint64_t* size) override;
  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override;
  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status OpenForReadNoFollow(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  Status GetFileInfo(const std::string& path, FileInfo* info) override;
  Status SyncDirectory(const std::string& dir) override;
  std::string SettingsDirectory() override;
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status MakeDirectory(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override;
  std::string StateDirectory() override;
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override;
  Status IsLocked(const std::string& path, bool* held) override;
  // The target's folder, checked and held as the target does, with every
  // call going by path through this wrapper, so that a derived class's
  // override of a call sees the folder's calls too.
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override;
  Status ResolveName(const std::string& path, std::string* actual) override;

 private:
  FileSystem* const target_;
};

// The file system of the machine this program runs on.
FileSystem* RealFileSystem();

// True when `info` (GetFileInfo's) tells of a file that belongs to another
// account than the one this process runs as now. What such a file says is
// not this program's own word. Asked only where it matters: the account is
// looked up at each call, so a process that changes its account is told
// the truth.
bool OwnedByAnotherAccount(const FileInfo& info);

// Hands every byte of `file`, from its first to its end, to `sink` in
// order, a bounded chunk at a time. Stops at the first error of either.
Status ReadInChunks(ReadableFile* file, const std::function<Status(std::string_view)>& sink);

// The whole of the regular file `path` in *bytes (left as it was on
// failure). For files small enough to hold, such as a master; data files
// are read through a reader that holds a field at a time.
Status ReadFileToString(FileSystem* fs, const std::string& path, std::string* bytes);

// The file entry (kFile) named `name` whatever its letter case: the exact
// name wins, else the first in byte order; nullptr when there is none.
const DirEntry* FindFileEntry(const std::vector<DirEntry>& entries, std::string_view name);

// True when a and b are equal after folding ASCII a-z to A-Z.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Orders names byte by byte after folding a-z to A-Z; names equal after
// folding by their exact bytes.
bool FoldedNameLess(std::string_view a, std::string_view b);

}  // namespace ver4
