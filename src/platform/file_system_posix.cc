// The file system on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_folder.h"
#include "platform/posix_error.h"
#include "platform/system_error.h"

namespace ver4 {

Status PosixError(const std::string& path, int error_number) {
  SystemError error;
  switch (error_number) {
    case ENOENT:
      error = SystemError::kNotFound;
      break;
    // A part of the path is a file: nothing of that name can exist.
    case ENOTDIR:
      error = SystemError::kNotADirectoryOnTheWay;
      break;
    case EACCES:
    case EPERM:
      error = SystemError::kAccessDenied;
      break;
    case ENOSPC:
      error = SystemError::kDiskFull;
      break;
#ifdef EDQUOT
    case EDQUOT:
      error = SystemError::kQuotaExceeded;
      break;
#endif
    case EROFS:
      error = SystemError::kReadOnlyDrive;
      break;
    case EIO:
      error = SystemError::kIoFault;
      break;
    case EISDIR:
      error = SystemError::kIsDirectory;
      break;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      error = SystemError::kInUse;
      break;
    case EMFILE:
    case ENFILE:
      error = SystemError::kTooManyOpenFiles;
      break;
    case ENAMETOOLONG:
      error = SystemError::kNameTooLong;
      break;
    case EEXIST:
      error = SystemError::kAlreadyExists;
      break;
    // With O_NOFOLLOW: the name itself is a symbolic link.
    case ELOOP:
      error = SystemError::kIsLink;
      break;
    // A FIFO opened for writing with no reader, or a device that is absent.
    case ENXIO:
      error = SystemError::kNotRegularFile;
      break;
    default:
      return UnknownSystemError(path, std::strerror(error_number));
  }
  return SystemErrorStatus(path, error);
}

namespace {

class PosixReadableFile : public ReadableFile {
 public:
  // `info` is the file as its open saw it.
  PosixReadableFile(int fd, std::string path, const FileInfo& info)
      : fd_(fd), path_(std::move(path)), info_(info) {}
  ~PosixReadableFile() override { ::close(fd_); }

  // Fills buf as far as the file allows, so a short count means the end of
  // the file was reached. A short read that reaches the size the file had
  // when opened is that end: asking again would only get 0. One that stops
  // before it (a file system that hands out less at a time) reads on.
  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
    *got = 0;
    while (*got < n) {
      ssize_t r = ::pread(fd_, buf + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return PosixError(path_, errno);
      }
      if (r == 0) break;
      *got += static_cast<size_t>(r);
      if (*got < n && offset + *got >= info_.size) break;
    }
    return Status::Ok();
  }

  bool InfoAtOpen(FileInfo* info) const override {
    *info = info_;
    return true;
  }

 private:
  int fd_;
  std::string path_;
  FileInfo info_;
};

// Where the files of a folder lie, as far as flushing them goes.
enum FolderKind : int {
  kLocalDisk = 0,
  kFileServer = 1,  // each flush a round trip over the network
  kInMemory = 2,    // no device behind it: nothing to write back
};

#ifdef __linux__
// What statfs(2)'s f_type tells of a folder.
FolderKind KindOfFileSystem(decltype(statfs::f_type) type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517b:      // SMB
    case 0xff534d42:  // CIFS
    case 0xfe534d42:  // SMB2
    case 0x5346414f:  // AFS
    case 0x00c36400:  // Ceph
      return kFileServer;
    case 0x01021994:  // tmpfs
    case 0x858458f6:  // ramfs
      return kInMemory;
    default:
      return kLocalDisk;
  }
}
#endif

// The FolderKind of the files of one folder: -1 until the first of them is
// asked. Every file of a folder gets the same answer from statfs, so the
// folder asks once, not once per flushed file.
using ServerAnswer = std::atomic<int>;
// How many folders' answers the machine's file system keeps at once.
constexpr size_t kServerAnswersKept = 64;

class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path, std::shared_ptr<ServerAnswer> server)
      : fd_(fd), path_(std::move(path)), server_(std::move(server)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Unbuffered: the callers (LineWriter, Copy) hand over large blocks.
  Status Append(std::string_view data) override {
    if (fd_ < 0) return SystemErrorStatus(path_, SystemError::kFileClosed);
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
      ssize_t w = ::write(fd_, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return PosixError(path_, errno);
      }
      // A regular file never takes 0 bytes of a non-empty write; do not spin.
      if (w == 0) return PosixError(path_, EIO);
      p += w;
      left -= static_cast<size_t>(w);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (fd_ < 0) return SystemErrorStatus(path_, SystemError::kFileClosed);
    if (::fsync(fd_) != 0) return PosixError(path_, errno);
    return Status::Ok();
  }

  Status StartWriteBack() override {
    if (fd_ < 0) return SystemErrorStatus(path_, SystemError::kFileClosed);
#ifdef __linux__
    // Only starts the writing; SyncData waits for it. On a disk the files'
    // flushes then overlap (a conversion on ext4 took about 0.6 s per 100
    // data sets with it against 1.0 s without); a file kept in memory has
    // nothing to start. Not every file system supports it, and a file it
    // cannot start is flushed by SyncData anyway.
    if (Kind() == kInMemory) return Status::Ok();
    if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != ENOSYS &&
        errno != EINVAL && errno != ESPIPE) {
      return PosixError(path_, errno);
    }
#endif
    return Status::Ok();
  }

  Status SyncData() override {
    if (fd_ < 0) return SystemErrorStatus(path_, SystemError::kFileClosed);
#if defined(__APPLE__)
    // fdatasync is not a barrier on macOS; fsync is the documented call.
    if (::fsync(fd_) != 0) return PosixError(path_, errno);
#else
    if (::fdatasync(fd_) != 0) return PosixError(path_, errno);
#endif
    return Status::Ok();
  }

  bool OnFileServer() override { return Kind() == kFileServer; }

  Status SetModificationTime(int64_t mtime_ns) override {
    if (fd_ < 0) return SystemErrorStatus(path_, SystemError::kFileClosed);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time is not the file's own
    times[1].tv_sec = static_cast<time_t>(mtime_ns / 1000000000);
    times[1].tv_nsec = static_cast<long>(mtime_ns % 1000000000);
    if (times[1].tv_nsec < 0) {
      times[1].tv_nsec += 1000000000;
      --times[1].tv_sec;
    }
    if (::futimens(fd_, times) != 0) return PosixError(path_, errno);
    return Status::Ok();
  }

  Status Close() override {
    if (fd_ < 0) return SystemErrorStatus(path_, SystemError::kFileClosed);
    // The descriptor is gone after close(2) whatever it returns (EINTR
    // included), so it is never retried; an error still means the data may
    // not have reached the disk.
    int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) return PosixError(path_, errno);
    return Status::Ok();
  }

 private:
  // The folder's kind, asked of statfs by the first of its files.
  FolderKind Kind() {
#ifdef __linux__
    int known = server_->load(std::memory_order_relaxed);
    if (known < 0) {
      // Two files asking at once both ask statfs, and get the same answer.
      struct statfs fs;
      if (fd_ < 0 || ::fstatfs(fd_, &fs) != 0) return kLocalDisk;  // asked again by the next
      known = KindOfFileSystem(fs.f_type);
      server_->store(known, std::memory_order_relaxed);
    }
    return static_cast<FolderKind>(known);
#else
    return kLocalDisk;
#endif
  }

  int fd_;
  std::string path_;
  std::shared_ptr<ServerAnswer> server_;  // shared by the files of the folder
};

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

// What GetFileInfo tells, from what a stat call said.
FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = KindOf(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.has_identity = true;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.file_id = static_cast<uint64_t>(st.st_ino);
  info.has_owner = true;
  info.owner = static_cast<uint64_t>(st.st_uid);
#if defined(__APPLE__)
  info.mtime_ns =
      static_cast<int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  return info;
}

// Reads the entries of one directory. On Linux they come straight from the
// kernel into a buffer of the reader's own, which lives on the stack:
// opendir would allocate 32 KiB and stat the folder for every listing, and
// the scan's threads list folders by the thousand.
class DirReader {
 public:
  DirReader() = default;
  ~DirReader() {
#ifdef __linux__
    if (fd_ >= 0 && owned_) ::close(fd_);
#else
    if (dir_ != nullptr) ::closedir(dir_);
#endif
  }
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  // False, with errno set, when `path` (relative to the folder `at`)
  // cannot be opened as a directory.
  bool Open(int at, const char* path) {
    int fd = ::openat(at, path, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
#ifdef __linux__
    fd_ = fd;
    return fd_ >= 0;
#else
    if (fd < 0) return false;
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) {
      int err = errno;
      ::close(fd);
      errno = err;
    }
    return dir_ != nullptr;
#endif
  }

#ifdef __linux__
  // Reads the directory `fd`, which stays open, from its first entry: a
  // folder's own descriptor serves its listings, with no open of its own.
  // `rewind` for a descriptor that was read before. False, with errno set,
  // when it cannot be read from the start.
  bool Borrow(int fd, bool rewind) {
    if (rewind && ::lseek(fd, 0, SEEK_SET) != 0) return false;
    fd_ = fd;
    owned_ = false;
    return true;
  }
#endif

  // The directory, for calls relative to it.
  int fd() const {
#ifdef __linux__
    return fd_;
#else
    return ::dirfd(dir_);
#endif
  }

  // The next entry ("." and ".." included). False at the end, and on an
  // error, when errno is left non-zero. `name` stays valid until the next
  // call.
  bool Next(std::string_view* name, unsigned char* type) {
    errno = 0;
#ifdef __linux__
    if (at_ >= end_) {
      const ssize_t n = ::getdents64(fd_, buf_, sizeof buf_);
      if (n <= 0) return false;
      at_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const auto* ent = reinterpret_cast<const struct dirent64*>(buf_ + at_);
    at_ += ent->d_reclen;
#else
    const struct dirent* ent = ::readdir(dir_);
    if (ent == nullptr) return false;
#endif
    *name = ent->d_name;
#ifdef DT_UNKNOWN
    *type = ent->d_type;
#else
    *type = 0;
#endif
    return true;
  }

 private:
#ifdef __linux__
  int fd_ = -1;
  bool owned_ = true;
  size_t at_ = 0;
  size_t end_ = 0;
  alignas(struct dirent64) char buf_[32768];
#else
  DIR* dir_ = nullptr;
#endif
};

// True when a regular file opened with `flags` may keep the O_NONBLOCK it
// was opened with: one opened only for reading, on Linux.
bool KeepsNonBlocking(int flags) {
#ifdef __linux__
  return (flags & O_ACCMODE) == O_RDONLY;
#else
  (void)flags;
  return false;
#endif
}

// Opens `rel` (relative to the folder `at`) with O_NONBLOCK, so that a
// FIFO or a device never makes open(2) wait (a FIFO waits for its other
// end), and keeps the descriptor only for a regular file, switched back to
// blocking I/O where that makes a difference. A file that O_CREAT | O_EXCL made is a new regular
// file already. *info_out (when given) gets what the check saw. Returns 0, or the errno value
// of what failed.
int OpenRegularFile(int at, const char* rel, int flags, int* fd_out, FileInfo* info_out = nullptr) {
  const bool made_here = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  int fd = ::openat(at, rel, flags | (made_here ? 0 : O_NONBLOCK) | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  if (made_here) {
    *fd_out = fd;
    if (info_out != nullptr) *info_out = FileInfo{};
    return 0;
  }
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = ENXIO;
  } else if (KeepsNonBlocking(flags)) {
    // Linux reads a regular file the same with or without O_NONBLOCK: a
    // call that clears it would buy nothing. (Should a file system ever
    // refuse a read for it, the read fails naming the file; it never
    // gives less than the file holds.)
  } else if (::fcntl(fd, F_SETFL, flags) != 0) {
    // The status flags as asked, O_NONBLOCK cleared (F_SETFL takes only
    // those it can change from them).
    err = errno;
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  *fd_out = fd;
  if (info_out != nullptr) *info_out = InfoOf(st);
  return 0;
}

// OpenRegularFile, its errors naming `path`.
Status OpenRegular(int at, const char* rel, const std::string& path, int flags, int* fd_out,
                   FileInfo* info_out = nullptr) {
  const int err = OpenRegularFile(at, rel, flags, fd_out, info_out);
  return err == 0 ? Status::Ok() : PosixError(path, err);
}

// A file as the lock table knows it: the same file under any name.
using FileKey = std::pair<dev_t, ino_t>;

class PosixFileSystem;

// fcntl(2) locks belong to the process, not to the descriptor: a second
// lock of the same file in this process would be granted, and closing any
// descriptor of the file ends the process's lock on it. The file system
// therefore keeps the files this process holds locked, refuses a second
// holder here itself, and keeps every descriptor it opened on a held file
// until the lock ends.
struct HeldLocks {
  std::mutex mu;
  std::map<FileKey, std::vector<int>> held;  // file -> descriptors to close with its lock
};

// A folder's descriptor, closed when the last that uses it is gone: the
// folder's file system, or a lock of its own made in the folder, which may
// outlive it.
struct FolderDescriptor {
  explicit FolderDescriptor(int fd) : fd(fd) {}
  ~FolderDescriptor() { ::close(fd); }
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  const int fd;
};

class PosixFileLock : public FileLock {
 public:
  // `folder` (the lock's folder, or nullptr for paths of the machine's file
  // system) and `own_rel` name a file of the lock's own, removed with it.
  PosixFileLock(HeldLocks* locks, FileKey key, int fd, std::shared_ptr<FolderDescriptor> folder,
                std::string own_rel)
      : locks_(locks),
        key_(key),
        fd_(fd),
        folder_(std::move(folder)),
        own_at_(folder_ != nullptr ? folder_->fd : AT_FDCWD),
        own_rel_(std::move(own_rel)) {}

  ~PosixFileLock() override {
    std::lock_guard<std::mutex> guard(locks_->mu);
    // A file of our own goes while it is still locked, so that no other run
    // finds it unlocked and takes this run for a killed one. It goes from
    // the folder it was made in, wherever that folder has been moved since.
    if (!own_rel_.empty()) (void)::unlinkat(own_at_, own_rel_.c_str(), 0);
    auto it = locks_->held.find(key_);
    if (it != locks_->held.end()) {
      for (int fd : it->second) ::close(fd);
      locks_->held.erase(it);
    }
    ::close(fd_);  // ends the lock
  }

 private:
  HeldLocks* locks_;
  FileKey key_;
  int fd_;
  std::shared_ptr<FolderDescriptor> folder_;
  int own_at_;
  std::string own_rel_;
};

struct flock WholeFileWriteLock() {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however far the file grows
  return fl;
}

// fcntl(2)'s answer when the drive keeps no locks (a share mounted
// without them, a file system that has none).
bool NoLocksHere(int error_number) {
  return error_number == ENOLCK || error_number == EOPNOTSUPP || error_number == EINVAL;
}

Status LockError(const std::string& path, int error_number) {
  if (error_number == EACCES || error_number == EAGAIN) {
    return SystemErrorStatus(path, SystemError::kLockHeld);
  }
  if (NoLocksHere(error_number)) return SystemErrorStatus(path, SystemError::kNoLocksOnDrive);
  return PosixError(path, error_number);
}

// Opens the lock file `path` for writing, which an exclusive fcntl lock
// needs, never through a link. A file made here gets mode 0666 whatever the
// umask: a lock file that another account could not open would stop that
// account's runs for good. Only the file this call created is changed; an
// existing one is used as it is, and one this account may not write (or a
// folder, a link, a FIFO at its name) is an error that is not Unsupported.
Status OpenLockFile(int at, const char* rel, const std::string& path, bool own, int* fd_out) {
  // Removed by someone between the two opens: made afresh, a few times.
  for (int attempt = 0;; ++attempt) {
    int fd = ::openat(at, rel, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A file system without modes (FAT, some shares) refuses or ignores
      // this, and there every account may use the file already.
      (void)::fchmod(fd, 0666);
      *fd_out = fd;
      return Status::Ok();
    }
    int err = errno;
    if (err == EEXIST && !own) {
      err = OpenRegularFile(at, rel, O_RDWR | O_NOFOLLOW, fd_out);
      if (err == 0) return Status::Ok();
      if (err == ENOENT && attempt < 3) continue;
      // Only a read-only drive keeps every run from writing the file.
      if (err == EROFS) {
        return Status::Unsupported(path, SystemErrorReason(SystemError::kReadOnlyDrive));
      }
      return PosixError(path, err);
    }
    // A name that exists gives EEXIST before any refusal to create it, so
    // this is the folder's: it cannot hold a new file, or cannot be entered
    // at all (and then nothing in it can be used either).
    if (err == EROFS || err == EACCES || err == EPERM) {
      return Status::Unsupported(path, PosixError(path, err).reason());
    }
    return PosixError(path, err);
  }
}

// The components of `rest` (a folder's path below a root), each checked:
// ".." could climb out of the root, and is refused as a folder that is not
// the one listed (`dir`).
Status Components(const std::string& rest, const std::string& dir,
                  std::vector<std::string>* parts) {
  for (size_t at = 0; at <= rest.size() && !rest.empty();) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return SwappedFolder(dir);
    parts->push_back(std::move(part));
  }
  return Status::Ok();
}

// Opens the folder `parts` below the folder `base`, none of them through a
// link, into *out; `base` is closed here either way when `owned`, and
// stays open for its owner otherwise. Errors name `dir`.
Status OpenBelow(int base, bool owned, const std::vector<std::string>& parts,
                 const std::string& dir, int* out) {
  int fd = base;
  // Closes the folder reached so far once the next is open (or failed):
  // all of them but the owner's.
  auto done_with = [&](int at) {
    if (owned || at != base) ::close(at);
  };
  // A link (ELOOP, or ENOTDIR where O_DIRECTORY is tested first) or a
  // file now stands where the scan listed a folder.
  auto failed = [&](int err) {
    if (err == ELOOP || err == ENOTDIR) return SwappedFolder(dir);
    return PosixError(DisplayPath(dir), err);
  };
  size_t first = 0;
#ifdef __linux__
  if (!parts.empty()) {
    // All components in one call, none of them through a link. A kernel
    // without openat2 (or a sandbox that forbids it) takes them one at a
    // time below.
    std::string below = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) below += "/" + parts[i];
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int next = static_cast<int>(::syscall(SYS_openat2, fd, below.c_str(), &how, sizeof how));
    const int err = errno;
    if (next >= 0 || (err != ENOSYS && err != EPERM && err != EINVAL && err != E2BIG)) {
      done_with(fd);
      if (next < 0) return failed(err);
      fd = next;
      first = parts.size();
    }
  }
#endif
  for (size_t i = first; i < parts.size(); ++i) {
    int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    done_with(fd);
    if (next < 0) return failed(err);
    fd = next;
  }
  *out = fd;
  return Status::Ok();
}

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() : locks_(&own_locks_) {}
  // The file system of one folder (OpenFolder): every call relative to the
  // descriptor `at`, which it closes, and only for `folder` and its entries.
  PosixFileSystem(HeldLocks* locks, int at, std::string folder)
      : locks_(locks),
        folder_fd_(std::make_shared<FolderDescriptor>(at)),
        at_(at),
        folder_(std::move(folder)),
        is_folder_(true),
        server_(std::make_shared<ServerAnswer>(-1)) {}
  ~PosixFileSystem() override = default;

  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override {
    std::string rest;
    if (is_folder_) {
      // A folder opens only what lies below itself, asked as the root: a
      // run holds its root so, and opens every data set's folder from the
      // root as it was opened at the start, whatever stands at its name
      // now.
      if (!IsSameFolderText(folder_, root) || !ComponentsBelowRoot(folder_, dir, &rest)) {
        return OutsideFolder(dir);
      }
      std::vector<std::string> parts;
      Status s = Components(rest, dir, &parts);
      if (!s.ok()) return s;
      int fd = -1;
      if (parts.empty()) {
        fd = ::openat(at_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return PosixError(DisplayPath(dir), errno);
      } else {
        s = OpenBelow(at_, false, parts, dir, &fd);
        if (!s.ok()) return s;
      }
      *folder = std::make_unique<PosixFileSystem>(locks_, fd, dir);
      return Status::Ok();
    }
    // The root as the user named it, links and all; below it, one
    // component at a time, never through a link.
    std::string base;
    if (ComponentsBelowRoot(root, dir, &rest)) {
      base = FolderPath(TrimTrailingSeparators(root));
    } else {
      std::string name;
      SplitPath(dir, &base, &name);
      base = ParentFolder(dir);
      rest = name;
    }
    std::vector<std::string> parts;
    Status s = Components(rest, dir, &parts);
    if (!s.ok()) return s;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PosixError(DisplayPath(dir), errno);
    s = OpenBelow(fd, true, parts, dir, &fd);
    if (!s.ok()) return s;
    *folder = std::make_unique<PosixFileSystem>(locks_, fd, dir);
    return Status::Ok();
  }

  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override {
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    const bool own = kind == LockFileKind::kOwn;
    int fd = -1;
    Status s = OpenLockFile(at_, rel.c_str(), path, own, &fd);
    if (!s.ok()) return s;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      if (own) (void)::unlinkat(at_, rel.c_str(), 0);
      return PosixError(path, err);
    }
    const FileKey key{st.st_dev, st.st_ino};
    std::lock_guard<std::mutex> guard(locks_->mu);
    auto it = locks_->held.find(key);
    if (it != locks_->held.end()) {
      // Closing this descriptor now would end the holder's lock.
      it->second.push_back(fd);
      return SystemErrorStatus(path, SystemError::kLockHeld);
    }
    struct flock fl = WholeFileWriteLock();
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
      int err = errno;
      ::close(fd);
      if (own) (void)::unlinkat(at_, rel.c_str(), 0);
      return LockError(path, err);
    }
    // The lock may outlive this folder's file system: it shares the
    // folder's descriptor, which stays open while either needs it.
    locks_->held[key];
    *lock = std::make_unique<PosixFileLock>(locks_, key, fd, own ? folder_fd_ : nullptr,
                                            own ? rel : "");
    return Status::Ok();
  }

  Status IsLocked(const std::string& path, bool* held) override {
    *held = false;
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    struct stat st;
    if (::fstatat(at_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return PosixError(path, errno);
    // Only a regular file of that very name is ever locked.
    if (!S_ISREG(st.st_mode)) return Status::Ok();
    std::lock_guard<std::mutex> guard(locks_->mu);
    if (locks_->held.count({st.st_dev, st.st_ino}) > 0) {
      *held = true;
      return Status::Ok();
    }
    int fd = -1;
    Status s = OpenRegular(at_, rel.c_str(), path, O_RDONLY | O_NOFOLLOW, &fd);
    if (!s.ok()) return s;
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
      int err = errno;
      ::close(fd);
      return PosixError(path, err);
    }
    auto it = locks_->held.find({opened.st_dev, opened.st_ino});
    if (it != locks_->held.end()) {
      // Replaced by one of ours since lstat; closing would end our lock.
      it->second.push_back(fd);
      *held = true;
      return Status::Ok();
    }
    // F_GETLK asks about a write lock on a descriptor open for reading
    // alone, so a lock file that this account may not write is tested too.
    struct flock fl = WholeFileWriteLock();
    int got = ::fcntl(fd, F_GETLK, &fl);
    int err = errno;
    ::close(fd);  // this process holds no lock on the file: nothing ends
    // Where the drive keeps no locks nobody can hold one.
    if (got != 0 && NoLocksHere(err)) return Status::Ok();
    if (got != 0) return PosixError(path, err);
    *held = fl.l_type != F_UNLCK;
    return Status::Ok();
  }

  Status GetFileSize(const std::string& path, uint64_t* size) override {
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    struct stat st;
    if (::fstatat(at_, rel.c_str(), &st, 0) != 0) return PosixError(path, errno);
    if (S_ISDIR(st.st_mode))
      return Status::NotFound(path, SystemErrorReason(SystemError::kIsDirectory));
    if (!S_ISREG(st.st_mode))
      return Status::NotFound(path, SystemErrorReason(SystemError::kNotAFile));
    *size = static_cast<uint64_t>(st.st_size);
    return Status::Ok();
  }

  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    return ListEntries(dir, /*trust_d_type=*/false, {}, entries);
  }

  // The kind comes from d_type; only an entry the listing does not type
  // (DT_UNKNOWN, which some file systems give for every entry) or one whose
  // size is asked for costs an lstat.
  Status ListDirectoryForWalk(const std::string& dir, std::span<const std::string_view> sized,
                              std::vector<DirEntry>* entries) override {
    return ListEntries(dir, /*trust_d_type=*/true, sized, entries);
  }

  // The listing of both: with trust_d_type, kinds come from the listing and
  // only the files named in `sized` are sized; else every entry is
  // inspected (its kind, and a file's size).
  Status ListEntries(const std::string& dir, bool trust_d_type,
                     std::span<const std::string_view> sized, std::vector<DirEntry>* entries) {
    entries->clear();
    std::string rel;
    Status r = RelFolder(dir, &rel);
    if (!r.ok()) return r;
    DirReader reader;
    std::unique_lock<std::mutex> reading;
#ifdef __linux__
    if (is_folder_) {
      // The folder's descriptor has one read position: one listing at a time.
      reading = std::unique_lock<std::mutex>(listing_mu_);
      if (!reader.Borrow(at_, /*rewind=*/listed_)) return PosixError(dir, errno);
      listed_ = true;
    } else if (!reader.Open(at_, rel.c_str())) {
      return PosixError(dir, errno);
    }
#else
    if (!reader.Open(at_, rel.c_str())) return PosixError(dir, errno);
#endif
    Status result;
    std::string_view name;
    unsigned char type;
    for (;;) {
      if (!reader.Next(&name, &type)) {
        if (errno != 0) result = PosixError(dir, errno);
        break;
      }
      if (name == "." || name == "..") continue;
      DirEntry e;
      bool need_stat = true;
#ifdef DT_UNKNOWN
      switch (trust_d_type ? type : static_cast<unsigned char>(DT_UNKNOWN)) {
        case DT_DIR:
          e.kind = EntryKind::kDirectory;
          need_stat = false;
          break;
        case DT_LNK:
          e.kind = EntryKind::kLink;
          need_stat = false;
          break;
        case DT_REG:
          e.kind = EntryKind::kFile;
          need_stat = false;
          for (std::string_view want : sized) {
            if (EqualsIgnoreAsciiCase(name, want)) need_stat = true;
          }
          break;
        case DT_UNKNOWN:
          break;
        default:
          e.kind = EntryKind::kOther;
          need_stat = false;
          break;
      }
#endif
      if (need_stat) {
        struct stat st;
        // d_name ends with a NUL, so name.data() is a C string.
        if (::fstatat(reader.fd(), name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          e.kind = KindOf(st.st_mode);
          if (e.kind == EntryKind::kFile) e.size = static_cast<uint64_t>(st.st_size);
        } else if (errno == ENOENT) {
          continue;  // removed since readdir saw it
        } else {
          // Listed but not inspectable (no search permission): say nothing
          // about it rather than guess a kind or a size.
          e.kind = EntryKind::kOther;
        }
      }
      e.name.assign(name);
      entries->push_back(std::move(e));
    }
    if (!result.ok()) entries->clear();
    return result;
  }

  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    int fd = -1;
    FileInfo info;
    Status s = OpenRegular(at_, rel.c_str(), path, O_RDONLY, &fd, &info);
    if (!s.ok()) return s;
    *file = std::make_unique<PosixReadableFile>(fd, path, info);
    return Status::Ok();
  }

  Status OpenForReadNoFollow(const std::string& path,
                             std::unique_ptr<ReadableFile>* file) override {
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    int fd = -1;
    FileInfo info;
    Status s = OpenRegular(at_, rel.c_str(), path, O_RDONLY | O_NOFOLLOW, &fd, &info);
    if (!s.ok()) return s;
    *file = std::make_unique<PosixReadableFile>(fd, path, info);
    return Status::Ok();
  }

  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    int fd = -1;
    Status s = OpenRegular(at_, rel.c_str(), path, O_WRONLY | O_CREAT | O_TRUNC, &fd);
    if (!s.ok()) return s;
    *file = std::make_unique<PosixWritableFile>(fd, path, ServerFor(path));
    return Status::Ok();
  }

  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    // O_EXCL fails on anything of that name, a dangling link included, and
    // with O_NOFOLLOW no link is ever followed.
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    int fd = -1;
    Status s = OpenRegular(at_, rel.c_str(), path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, &fd);
    if (!s.ok()) return s;
    *file = std::make_unique<PosixWritableFile>(fd, path, ServerFor(path));
    return Status::Ok();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    std::string rel_from, rel_to;
    Status r = Rel(from, &rel_from);
    if (r.ok()) r = Rel(to, &rel_to);
    if (!r.ok()) return r;
    if (::renameat(at_, rel_from.c_str(), at_, rel_to.c_str()) != 0) {
      int err = errno;
      // A missing source is the source's fault; anything else (permission,
      // a directory in the way, a busy file) is about the name being replaced.
      return PosixError(err == ENOENT ? from : to, err);
    }
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    if (::unlinkat(at_, rel.c_str(), 0) != 0) return PosixError(path, errno);
    return Status::Ok();
  }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    *info = FileInfo{};
    struct stat st;
    if (is_folder_ && IsSameFolderText(folder_, path)) {
      // The folder as opened, wherever it stands now.
      if (::fstat(at_, &st) != 0) return PosixError(path, errno);
    } else {
      std::string rel;
      Status r = Rel(path, &rel);
      if (!r.ok()) return r;
      if (::fstatat(at_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return PosixError(path, errno);
      }
    }
    *info = InfoOf(st);
    return Status::Ok();
  }

  Status SyncDirectory(const std::string& dir) override {
    const std::string d = FolderPath(dir);
    std::string rel;
    Status s = RelFolder(dir, &rel);
    if (!s.ok()) return s;
    // A folder's own descriptor flushes it; no name is looked up again.
    int fd = is_folder_ ? at_ : ::openat(at_, rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PosixError(d, errno);
    int r = ::fsync(fd);
    int err = errno;
    if (!is_folder_) ::close(fd);
    // Some file systems cannot flush a directory (EINVAL); their entries are
    // as durable as they can be made.
    if (r != 0 && err != EINVAL) return PosixError(d, err);
    return Status::Ok();
  }

  std::string SettingsDirectory() override {
    const char* override_dir = std::getenv("VER4CONV_SYSTEM_DIR");
    if (override_dir != nullptr && *override_dir != '\0') return override_dir;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base
    // directory rules require; it would make the settings follow the
    // working directory.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return JoinPath(xdg, "ver4conv");
    const char* home = std::getenv("HOME");
    std::string home_dir;
    if (home != nullptr && *home != '\0') {
      home_dir = home;
    } else if (const struct passwd* pw = ::getpwuid(::getuid());
               pw != nullptr && pw->pw_dir != nullptr) {
      home_dir = pw->pw_dir;
    }
    if (home_dir.empty()) return "";
    return JoinPath(JoinPath(home_dir, ".config"), "ver4conv");
  }

  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    std::string rel;
    Status r = Rel(path, &rel);
    if (!r.ok()) return r;
    int fd = -1;
    Status s = OpenRegular(at_, rel.c_str(), path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, &fd);
    if (!s.ok()) return s;
    *file = std::make_unique<PosixWritableFile>(fd, path, ServerFor(path));
    return Status::Ok();
  }

  Status MakeDirectory(const std::string& path) override {
    if (is_folder_) return OutsideFolder(path);
    if (::mkdir(path.c_str(), 0777) == 0) return Status::Ok();
    int err = errno;
    struct stat st;
    if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return Status::Ok();
    }
    return PosixError(path, err);
  }

  std::string AbsolutePath(const std::string& path) override {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(std::strlen(cwd.c_str()));
    return path.empty() ? cwd : JoinPath(cwd == "/" ? "" : cwd, path);
  }

  std::string StateDirectory() override {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return JoinPath(xdg, "ver4conv");
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    return JoinPath(JoinPath(JoinPath(home, ".local"), "state"), "ver4conv");
  }

 private:
  // What the calls relative to at_ take for `path`: the path itself on the
  // machine's file system; in a folder's, the entry's plain name, and
  // Invalid for anything outside the folder.
  Status Rel(const std::string& path, std::string* rel) const {
    if (!is_folder_) {
      *rel = path;
      return Status::Ok();
    }
    return IsEntryOf(folder_, path, rel) ? Status::Ok() : OutsideFolder(path);
  }
  // The same for a folder: in a folder's file system, only the folder itself.
  Status RelFolder(const std::string& dir, std::string* rel) const {
    if (!is_folder_) {
      *rel = dir;
      return Status::Ok();
    }
    if (!IsSameFolderText(folder_, dir)) return OutsideFolder(dir);
    *rel = ".";
    return Status::Ok();
  }

  // Whether a file made at `path` lies on a file server, as the other files
  // of its folder tell: a folder's file system has one answer; the
  // machine's keeps one for each folder it writes in (the masters', the run
  // log's), for the life of the process.
  std::shared_ptr<ServerAnswer> ServerFor(const std::string& path) {
    if (is_folder_) return server_;
    std::lock_guard<std::mutex> guard(servers_mu_);
    // A drive has thousands of folders: the answers kept stay few, and a
    // folder forgotten only asks again.
    if (servers_.size() >= kServerAnswersKept) servers_.clear();
    std::shared_ptr<ServerAnswer>& answer = servers_[ParentFolder(path)];
    if (answer == nullptr) answer = std::make_shared<ServerAnswer>(-1);
    return answer;
  }

  HeldLocks own_locks_;  // the machine's file system's; a folder's uses its parent's
  HeldLocks* locks_;
  std::shared_ptr<FolderDescriptor> folder_fd_;  // a folder's: closes at_
  int at_ = AT_FDCWD;
  std::string folder_;
  bool is_folder_ = false;
  std::shared_ptr<ServerAnswer> server_;  // a folder's files'
  std::mutex servers_mu_;                 // the machine's answers, by folder
  std::map<std::string, std::shared_ptr<ServerAnswer>> servers_;
  std::mutex listing_mu_;  // a folder's listings, which read at_
  bool listed_ = false;    // at_ was read by a listing before
};

}  // namespace

bool OwnedByAnotherAccount(const FileInfo& info) {
  return info.has_owner && info.owner != static_cast<uint64_t>(::geteuid());
}

FileSystem* RealFileSystem() {
  // One instance serves the whole process; it holds no state of its own.
  static PosixFileSystem* fs = new PosixFileSystem;
  return fs;
}

}  // namespace ver4
