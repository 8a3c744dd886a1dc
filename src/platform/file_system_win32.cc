// The file system on Windows, on the wide-character API throughout, so that
// Japanese folder names and paths longer than MAX_PATH work whatever the
// ANSI code page of the machine.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_system_win32.h"
#include "platform/path_folder.h"
#include "platform/pending_file.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace ver4 {

namespace {

// Not named by every SDK's winerror.h.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The system's own text for an error, in the language of the system.
std::string SystemMessage(DWORD error) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text;
  if (n > 0 && buf != nullptr) text.assign(buf, n);
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.' || text.back() == L'\x3002')) {
    text.pop_back();
  }
  return Utf8FromWide(text);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// `dir` + "\" + name, for wide paths.
std::wstring JoinWide(const std::wstring& dir, const std::wstring& name) {
  std::wstring out = dir;
  if (out.empty() || out.back() != L'\\') out += L'\\';
  out += name;
  return out;
}

// Resolves "." and ".." in the components after `root` (which ends in "\")
// and joins them with "\". ".." never climbs above the root.
std::wstring Normalize(const std::wstring& root, std::wstring_view rest) {
  std::vector<std::wstring_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    std::wstring_view part = rest.substr(i, j - i);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::wstring out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += L'\\';
    out.append(parts[k]);
  }
  return out;
}

// The attributes of `ext` (an extended path), or INVALID_FILE_ATTRIBUTES.
DWORD AttributesOf(const std::wstring& ext) { return ::GetFileAttributesW(ext.c_str()); }

// Access denied on Windows also means "this is a folder" or "this file is
// read-only"; those say better what the user has to do.
Status FileError(const std::string& path, const std::wstring& ext, DWORD error) {
  if (error == ERROR_ACCESS_DENIED) {
    DWORD attributes = AttributesOf(ext);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return SystemErrorStatus(path, SystemError::kIsDirectory);
      if (attributes & FILE_ATTRIBUTE_READONLY) {
        return Status::IoError(
            path,
            "読み取り専用のファイルです（ファイルのプロパティで読み取り専用を外してください）");
      }
    }
  }
  return Win32Error(path, error);
}

// The name under which `ext` is stored, from the directory itself; false
// when nothing of that name exists.
bool StoredName(const std::wstring& ext, std::wstring* name) {
  WIN32_FIND_DATAW fd;
  HANDLE h =
      ::FindFirstFileExW(ext.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  name->assign(fd.cFileName);
  return true;
}

std::wstring LastComponent(const std::wstring& ext) {
  size_t i = ext.find_last_of(L'\\');
  return i == std::wstring::npos ? ext : ext.substr(i + 1);
}

// Reads of more than this are split; ReadFile counts in a DWORD.
constexpr DWORD kMaxIo = 1u << 30;

// A handle opened with FILE_FLAG_OPEN_REPARSE_POINT is the name itself:
// refuses it when that is a link (or another reparse point) or not a file
// on a disk.
Status RefuseAllButPlainFile(HANDLE h, const std::string& path) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    return SystemErrorStatus(path, SystemError::kNotAFile);
  }
  if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return SystemErrorStatus(path, SystemError::kIsLink);
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return SystemErrorStatus(path, SystemError::kIsDirectory);
  }
  return Status::Ok();
}

class Win32ReadableFile : public ReadableFile {
 public:
  Win32ReadableFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32ReadableFile() override { ::CloseHandle(h_); }

  // Fills buf as far as the file allows, so a short count means the end of
  // the file was reached. The offset goes with each read, so reads never
  // depend on a file position.
  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
    *got = 0;
    while (*got < n) {
      uint64_t at = offset + *got;
      OVERLAPPED ov = {};
      ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD want = static_cast<DWORD>(std::min<size_t>(n - *got, kMaxIo));
      DWORD r = 0;
      if (!::ReadFile(h_, buf + *got, want, &r, &ov)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        return Win32Error(path_, error);
      }
      if (r == 0) break;
      *got += r;
    }
    return Status::Ok();
  }

 private:
  HANDLE h_;
  std::string path_;
};

// Whether the files of one folder lie on a file server: -1 until the first
// of them is asked, then 0 or 1. Every file of a folder gets the same
// answer, so the folder asks once, not once per flushed file.
using ServerAnswer = std::atomic<int>;
// How many folders' answers the machine's file system keeps at once.
constexpr size_t kServerAnswersKept = 64;

class Win32WritableFile : public WritableFile {
 public:
  Win32WritableFile(HANDLE h, std::string path, std::shared_ptr<ServerAnswer> server)
      : h_(h), path_(std::move(path)), server_(std::move(server)) {}
  ~Win32WritableFile() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }

  // Unbuffered: the callers (LineWriter, Copy) hand over large blocks.
  Status Append(std::string_view data) override {
    if (h_ == INVALID_HANDLE_VALUE) return SystemErrorStatus(path_, SystemError::kFileClosed);
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(left, kMaxIo));
      DWORD w = 0;
      if (!::WriteFile(h_, p, want, &w, nullptr)) return Win32Error(path_, ::GetLastError());
      // A disk file never takes 0 bytes of a non-empty write; do not spin.
      if (w == 0) return Win32Error(path_, ERROR_WRITE_FAULT);
      p += w;
      left -= w;
    }
    return Status::Ok();
  }

  // FlushFileBuffers writes the file's data and its metadata (size, times)
  // through the system's and the drive's caches.
  Status Sync() override {
    if (h_ == INVALID_HANDLE_VALUE) return SystemErrorStatus(path_, SystemError::kFileClosed);
    if (!::FlushFileBuffers(h_)) return Win32Error(path_, ::GetLastError());
    return Status::Ok();
  }

  // Only a file opened through a network redirector has a remote protocol.
  bool OnFileServer() override {
    int known = server_->load(std::memory_order_relaxed);
    if (known < 0) {
      // Two files asking at once both ask, and get the same answer.
      if (h_ == INVALID_HANDLE_VALUE) return false;  // asked again by the next
      FILE_REMOTE_PROTOCOL_INFO info = {};
      known =
          ::GetFileInformationByHandleEx(h_, FileRemoteProtocolInfo, &info, sizeof info) ? 1 : 0;
      server_->store(known, std::memory_order_relaxed);
    }
    return known == 1;
  }

  // FILETIME counts 100 ns from 1601; GetFileInfo reads it back the same way.
  Status SetModificationTime(int64_t mtime_ns) override {
    if (h_ == INVALID_HANDLE_VALUE) return SystemErrorStatus(path_, SystemError::kFileClosed);
    const int64_t ticks = mtime_ns / 100 + 116444736000000000LL;
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xffffffffu);
    t.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    if (!::SetFileTime(h_, nullptr, nullptr, &t)) return Win32Error(path_, ::GetLastError());
    return Status::Ok();
  }

  Status Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return SystemErrorStatus(path_, SystemError::kFileClosed);
    BOOL ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    if (!ok) return Win32Error(path_, ::GetLastError());
    return Status::Ok();
  }

 private:
  HANDLE h_;
  std::string path_;
  std::shared_ptr<ServerAnswer> server_;  // shared by the files of the folder
};

// The name a file passes through when only the letter case of its name has
// to change: a temporary name (one left by a crash goes with the others),
// marked so that it is never a pending output's own.
std::wstring CaseTempName(const std::wstring& name) {
  return WideFromUtf8(TempNameFor("case-" + Utf8FromWide(name)));
}

// The lock is on the first byte, which every holder locks: a lock file
// holds no data, and a range past its end can be locked all the same.
class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE h) : h_(h) {}
  // Closing the handle ends the lock; a file of our own, opened to be
  // deleted on close, goes with it.
  ~Win32FileLock() override { ::CloseHandle(h_); }

 private:
  HANDLE h_;
};

// Win32Error's reason for `error`, as Unsupported: the place cannot hold a
// lock at all.
Status Win32Unsupported(const std::string& path, DWORD error) {
  return Status::Unsupported(path, Win32Error(path, error).reason());
}

// Takes the exclusive lock on h's first byte without waiting: ok, or the
// error (ERROR_LOCK_VIOLATION when another holder has it).
DWORD LockFirstByte(HANDLE h) {
  OVERLAPPED at = {};
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return ERROR_SUCCESS;
  }
  return ::GetLastError();
}

// A data set's folder and every folder above it up to the root, held open
// without sharing delete: none of them can be renamed, moved or replaced
// by a link while the data set is converted, so a call by path reaches the
// folder that was checked.
class Win32FolderPin : public FolderPin {
 public:
  ~Win32FolderPin() override {
    for (HANDLE h : handles_) ::CloseHandle(h);
  }

  // Opens `path` (which must be a folder and no reparse point) and keeps it.
  Status Hold(const std::string& path, const std::string& dir) {
    const std::wstring ext = ExtendedPath(FolderPath(path));
    // Reading the listing is an access that takes part in sharing: a handle
    // with none would not keep anyone from moving the folder.
    HANDLE h = ::CreateFileW(ext.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_DIRECTORY) return SwappedFolder(dir);
      return Win32Error(DisplayPath(dir), error);
    }
    handles_.push_back(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
      return Win32Error(DisplayPath(dir), ::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return SwappedFolder(dir);
    }
    return Status::Ok();
  }

 private:
  std::vector<HANDLE> handles_;
};

class Win32FileSystem : public FileSystem {
 public:
  Status OpenFolder(const std::string& root, const std::string& dir,
                    std::unique_ptr<FileSystem>* folder) override {
    // The root as the user named it is taken as it is (it may be a mapped
    // or linked folder); below it every component is held.
    std::string rest;
    std::string at;
    if (ComponentsBelowRoot(root, dir, &rest)) {
      at = TrimTrailingSeparators(root);
    } else {
      std::string name;
      SplitPath(dir, &at, &name);
      rest = name;
    }
    auto pin = std::make_unique<Win32FolderPin>();
    size_t i = 0;
    while (i < rest.size()) {
      size_t end = i;
      while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
      const std::string part = rest.substr(i, end - i);
      i = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") return SwappedFolder(dir);
      at = JoinPath(at, part);
      Status s = pin->Hold(at, dir);
      if (!s.ok()) return s;
    }
    *folder = std::make_unique<PathFolder>(this, dir, std::move(pin));
    return Status::Ok();
  }

  // A shared lock file stays where it is: others may read and lock it, but
  // not delete it while it is held. A file of our own is deleted by the
  // system when its handle closes, whether the run ends or is killed. A new
  // file gets the folder's inherited rights (no security descriptor of its
  // own), so every account that may write the folder may use it.
  Status TryLock(const std::string& path, LockFileKind kind,
                 std::unique_ptr<FileLock>* lock) override {
    const bool own = kind == LockFileKind::kOwn;
    const std::wstring ext = ExtendedPath(path);
    const DWORD access = GENERIC_READ | GENERIC_WRITE | (own ? DELETE : 0);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (own ? FILE_SHARE_DELETE : 0);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                        (own ? FILE_FLAG_DELETE_ON_CLOSE : 0);
    HANDLE h = INVALID_HANDLE_VALUE;
    // Made new first, so that what the folder refuses (a read-only folder)
    // is told apart from an existing file that cannot be taken.
    for (int attempt = 0;; ++attempt) {
      h = ::CreateFileW(ext.c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr);
      if (h != INVALID_HANDLE_VALUE) break;
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS && !own) {
        h = ::CreateFileW(ext.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        error = ::GetLastError();
        // Removed by someone between the two opens: made afresh.
        if (error == ERROR_FILE_NOT_FOUND && attempt < 3) continue;
        // Another run has the shared file open in a way that excludes us.
        if (error == ERROR_SHARING_VIOLATION) {
          return SystemErrorStatus(path, SystemError::kLockHeld);
        }
        if (error == ERROR_WRITE_PROTECT) return Win32Unsupported(path, error);
        // A folder at the name, a file this account may not write: held by
        // someone as far as this run can tell.
        return FileError(path, ext, error);
      }
      // Access denied with nothing at the name is the folder's refusal to
      // hold a new file; with something there (a folder, which CREATE_NEW
      // may report so), that thing is in the way.
      if (error == ERROR_WRITE_PROTECT ||
          (error == ERROR_ACCESS_DENIED && AttributesOf(ext) == INVALID_FILE_ATTRIBUTES)) {
        return Win32Unsupported(path, error);
      }
      return FileError(path, ext, error);
    }
    Status s = RefuseAllButPlainFile(h, path);
    if (!s.ok()) {
      ::CloseHandle(h);
      return s;
    }
    DWORD error = LockFirstByte(h);
    if (error != ERROR_SUCCESS) {
      ::CloseHandle(h);
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return SystemErrorStatus(path, SystemError::kLockHeld);
      }
      if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return SystemErrorStatus(path, SystemError::kNoLocksOnDrive);
      }
      return Win32Error(path, error);
    }
    *lock = std::make_unique<Win32FileLock>(h);
    return Status::Ok();
  }

  Status IsLocked(const std::string& path, bool* held) override {
    *held = false;
    const std::wstring ext = ExtendedPath(path);
    // Read access is enough to try the lock, and every writer lets readers
    // in, so a file another run is writing can be tried too.
    HANDLE h = ::CreateFileW(
        ext.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION) {
        // Open elsewhere in a way that lets no reader in: in use.
        *held = true;
        return Status::Ok();
      }
      if (error == ERROR_DELETE_PENDING) return Win32Error(path, ERROR_FILE_NOT_FOUND);
      return FileError(path, ext, error);
    }
    // A link, a folder or a device is never a lock file.
    if (!RefuseAllButPlainFile(h, path).ok()) {
      ::CloseHandle(h);
      return Status::Ok();
    }
    DWORD error = LockFirstByte(h);
    if (error == ERROR_SUCCESS) {
      OVERLAPPED at = {};
      ::UnlockFileEx(h, 0, 1, 0, &at);
    }
    ::CloseHandle(h);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      *held = true;
      return Status::Ok();
    }
    if (error != ERROR_SUCCESS && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
      return Win32Error(path, error);
    }
    return Status::Ok();
  }

  Status GetFileSize(const std::string& path, uint64_t* size) override {
    const std::wstring ext = ExtendedPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(ext.c_str(), GetFileExInfoStandard, &data)) {
      return FileError(path, ext, ::GetLastError());
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return Status::NotFound(path, SystemErrorReason(SystemError::kIsDirectory));
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // The attributes are the link's own; the size is that of the file it
      // leads to, as stat(2) gives it on POSIX. Opening with no access
      // right reads nothing and writes nothing.
      HANDLE h =
          ::CreateFileW(ext.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return FileError(path, ext, ::GetLastError());
      LARGE_INTEGER li;
      BOOL ok = ::GetFileSizeEx(h, &li);
      DWORD error = ::GetLastError();
      ::CloseHandle(h);
      if (!ok) return Win32Error(path, error);
      *size = static_cast<uint64_t>(li.QuadPart);
      return Status::Ok();
    }
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return Status::Ok();
  }

  Status ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    entries->clear();
    const std::wstring ext = ExtendedPath(dir);
    const std::wstring pattern = JoinWide(ext, L"*");
    WIN32_FIND_DATAW fd;
    // Basic information leaves out the short 8.3 names, and the large fetch
    // asks for many entries per call: a drive scan lists every folder.
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) {
        // No entry matched: an empty drive root has not even "." and "..".
        // Only a folder can be empty; anything else is an error of its own.
        DWORD attributes = AttributesOf(ext);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          return Status::Ok();
        }
        if (attributes != INVALID_FILE_ATTRIBUTES) {
          return SystemErrorStatus(dir, SystemError::kNotAFolder);
        }
        return Win32Error(dir, ERROR_PATH_NOT_FOUND);
      }
      if (error == ERROR_DIRECTORY) return SystemErrorStatus(dir, SystemError::kNotAFolder);
      return Win32Error(dir, error);
    }
    Status result;
    for (;;) {
      std::wstring_view name = fd.cFileName;
      if (name != L"." && name != L"..") {
        DirEntry e;
        e.name = Utf8FromWide(name);
        // dwReserved0 holds the reparse tag when the entry is a reparse point.
        e.kind = KindOfEntry(fd.dwFileAttributes, fd.dwReserved0);
        if (e.kind == EntryKind::kFile) {
          e.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
        entries->push_back(std::move(e));
      }
      if (!::FindNextFileW(h, &fd)) {
        DWORD error = ::GetLastError();
        if (error != ERROR_NO_MORE_FILES) result = Win32Error(dir, error);
        break;
      }
    }
    ::FindClose(h);
    if (!result.ok()) entries->clear();
    return result;
  }

  Status OpenForRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return OpenReadable(path, /*no_follow=*/false, file);
  }

  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    const std::wstring ext = ExtendedPath(path);
    HANDLE h = ::CreateFileW(ext.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileError(path, ext, ::GetLastError());
    *file = std::make_unique<Win32WritableFile>(h, path, ServerFor(path));
    return Status::Ok();
  }

  // The name itself, never what a link there leads to: a reparse point
  // (symbolic link, junction) at `path` is refused, and so is anything that
  // is not a file on a disk.
  Status OpenForReadNoFollow(const std::string& path,
                             std::unique_ptr<ReadableFile>* file) override {
    return OpenReadable(path, /*no_follow=*/true, file);
  }

  // Others may read the file while it is read here, and may rename or
  // delete it (as POSIX allows, and as a master being replaced needs), but
  // may not change its bytes under the reader. no_follow opens the name
  // itself and refuses a link there.
  static Status OpenReadable(const std::string& path, bool no_follow,
                             std::unique_ptr<ReadableFile>* file) {
    const std::wstring ext = ExtendedPath(path);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                        (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = ::CreateFileW(ext.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileError(path, ext, ::GetLastError());
    if (no_follow) {
      Status s = RefuseAllButPlainFile(h, path);
      if (!s.ok()) {
        ::CloseHandle(h);
        return s;
      }
    }
    *file = std::make_unique<Win32ReadableFile>(h, path);
    return Status::Ok();
  }

  // CREATE_NEW fails on anything of that name, a link included, and
  // FILE_FLAG_OPEN_REPARSE_POINT keeps even a race from going through one.
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    const std::wstring ext = ExtendedPath(path);
    HANDLE h = ::CreateFileW(ext.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileError(path, ext, ::GetLastError());
    Status s = RefuseAllButPlainFile(h, path);
    if (!s.ok()) {
      ::CloseHandle(h);
      return s;
    }
    *file = std::make_unique<Win32WritableFile>(h, path, ServerFor(path));
    return Status::Ok();
  }

  // One step, and on the disk when it returns: MOVEFILE_WRITE_THROUGH waits
  // until the directory change has been written, which is what orders the
  // moves of a data set's commit.
  Status RenameFile(const std::string& from, const std::string& to) override {
    const std::wstring wfrom = ExtendedPath(from);
    const std::wstring wto = ExtendedPath(to);
    if (!::MoveFileExW(wfrom.c_str(), wto.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DWORD error = ::GetLastError();
      // A missing source is the source's fault; anything else (permission,
      // a folder in the way, a file in use) is about the name being replaced.
      if (AttributesOf(wfrom) == INVALID_FILE_ATTRIBUTES) {
        return Win32Error(from, error == ERROR_PATH_NOT_FOUND ? error : ERROR_FILE_NOT_FOUND);
      }
      return FileError(to, wto, error);
    }
    return KeepExactName(to, wto);
  }

  // Removes the file of exactly this name. A file whose name differs only in
  // letter case is another name, as on POSIX: the data sets remove the
  // letter-case variants of an output after moving it into place, and on a
  // file system that ignores letter case that variant is the new output.
  Status RemoveFile(const std::string& path) override {
    const std::wstring ext = ExtendedPath(path);
    std::wstring stored;
    if (!StoredName(ext, &stored)) {
      DWORD error = ::GetLastError();
      return Win32Error(path, error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    }
    if (stored != LastComponent(ext)) return SystemErrorStatus(path, SystemError::kNotFound);
    if (!::DeleteFileW(ext.c_str())) return FileError(path, ext, ::GetLastError());
    return Status::Ok();
  }

  // Of the name itself: opened with no access right and without following a
  // link, so that reading these never blocks nor is blocked by a writer.
  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    *info = FileInfo{};
    const std::wstring ext = ExtendedPath(path);
    HANDLE h = ::CreateFileW(ext.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileError(path, ext, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION bh;
    if (!::GetFileInformationByHandle(h, &bh)) {
      DWORD error = ::GetLastError();
      ::CloseHandle(h);
      return Win32Error(path, error);
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
    }
    ::CloseHandle(h);
    info->kind = KindOfEntry(bh.dwFileAttributes, tag.ReparseTag);
    info->size = (static_cast<uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
    info->has_identity = true;
    info->device = bh.dwVolumeSerialNumber;
    info->file_id = (static_cast<uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
    // 100-nanosecond steps since 1601, to nanoseconds since 1970.
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(bh.ftLastWriteTime.dwHighDateTime) << 32) |
                             bh.ftLastWriteTime.dwLowDateTime);
    info->mtime_ns = (ticks - 116444736000000000LL) * 100;
    return Status::Ok();
  }

  // Moves are written through already (MOVEFILE_WRITE_THROUGH); flushing the
  // folder as well writes its entries and the file system's journal where
  // the file system can do that (NTFS). A file system that cannot flush a
  // folder, or a folder that can be written to but not opened for writing,
  // leaves the entries as durable as the moves made them.
  Status SyncDirectory(const std::string& dir) override {
    const std::string d = FolderPath(dir);
    const std::wstring ext = ExtendedPath(d);
    HANDLE h = ::CreateFileW(ext.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_ACCESS_DENIED) return Status::Ok();
      return Win32Error(d, error);
    }
    BOOL ok = ::FlushFileBuffers(h);
    DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!ok && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_ACCESS_DENIED) {
      return Win32Error(d, error);
    }
    return Status::Ok();
  }

  // For the run log. A link in place of the log is not followed, as
  // O_NOFOLLOW does on POSIX.
  Status OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    const std::wstring ext = ExtendedPath(path);
    // Two runs at once may both append, as O_APPEND allows on POSIX.
    HANDLE h =
        ::CreateFileW(ext.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileError(path, ext, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::CloseHandle(h);
      return Status::IoError(path, "リンクには書き込みません");
    }
    *file = std::make_unique<Win32WritableFile>(h, path, ServerFor(path));
    return Status::Ok();
  }

  Status MakeDirectory(const std::string& path) override {
    const std::wstring ext = ExtendedPath(path);
    if (::CreateDirectoryW(ext.c_str(), nullptr)) return Status::Ok();
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && IsDirectory(ext.c_str())) return Status::Ok();
    if (error == ERROR_ALREADY_EXISTS) return SystemErrorStatus(path, SystemError::kAlreadyExists);
    return Win32Error(path, error);
  }

  std::string AbsolutePath(const std::string& path) override {
    const std::wstring w = WideFromUtf8(path);
    DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    return Utf8FromWide(full);
  }

  std::string StateDirectory() override {
    wchar_t* known = nullptr;
    std::string dir;
    if (SUCCEEDED(
            ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known))) {
      dir = Utf8FromWide(known);
    }
    ::CoTaskMemFree(known);
    return dir.empty() ? "" : JoinPath(dir, "ver4conv");
  }

  // The system directory as the older release, a 32-bit program, sees it:
  // on 64-bit Windows its reads and writes of the system directory land in
  // SysWOW64, so that is where its settings files are.
  std::string SettingsDirectory() override {
    std::wstring value(32767, L'\0');
    DWORD n = ::GetEnvironmentVariableW(L"VER4CONV_SYSTEM_DIR", value.data(),
                                        static_cast<DWORD>(value.size()));
    if (n > 0 && n < value.size()) {
      value.resize(n);
      return Utf8FromWide(value);
    }
    wchar_t buf[MAX_PATH + 1];
    UINT len = ::GetSystemWow64DirectoryW(buf, MAX_PATH + 1);
    if (len == 0 || len > MAX_PATH || !IsDirectory(buf))
      len = ::GetSystemDirectoryW(buf, MAX_PATH + 1);
    if (len == 0 || len > MAX_PATH) return "";
    return Utf8FromWide(std::wstring_view(buf, len));
  }

 private:
  static bool IsDirectory(const wchar_t* path) {
    DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  // A move over a file whose name differs only in letter case may keep the
  // old name (Wine does, and so may other file systems that ignore case).
  // The output must end with exactly the name it was given.
  Status KeepExactName(const std::string& to, const std::wstring& wto) {
    const std::wstring want = LastComponent(wto);
    std::wstring stored;
    if (!StoredName(wto, &stored) || stored == want) return Status::Ok();
    const std::wstring dir = wto.substr(0, wto.size() - want.size());
    const std::wstring now = dir + stored;
    // Windows renames a file to its own name in another letter case in one
    // step; where that changes nothing, the file goes through a temporary
    // name of its own.
    if (::MoveFileExW(now.c_str(), wto.c_str(), MOVEFILE_WRITE_THROUGH) &&
        StoredName(wto, &stored) && stored == want) {
      return Status::Ok();
    }
    const std::wstring temp = dir + CaseTempName(want);
    if (!::MoveFileExW(now.c_str(), temp.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return FileError(to, wto, ::GetLastError());
    }
    if (!::MoveFileExW(temp.c_str(), wto.c_str(), MOVEFILE_WRITE_THROUGH)) {
      DWORD error = ::GetLastError();
      // Put it back under the name it had; its content is the new one.
      ::MoveFileExW(temp.c_str(), now.c_str(), MOVEFILE_WRITE_THROUGH);
      return FileError(to, wto, error);
    }
    return Status::Ok();
  }

  // Whether a file made at `path` lies on a file server, as the other files
  // of its folder tell: one answer for each folder written in (a data set's,
  // the masters', the run log's), for the life of the process. A folder's
  // file system (OpenFolder) makes its files here, by their paths.
  std::shared_ptr<ServerAnswer> ServerFor(const std::string& path) {
    std::lock_guard<std::mutex> guard(servers_mu_);
    // A drive has thousands of folders: the answers kept stay few, and a
    // folder forgotten only asks again.
    if (servers_.size() >= kServerAnswersKept) servers_.clear();
    std::shared_ptr<ServerAnswer>& answer = servers_[ParentFolder(path)];
    if (answer == nullptr) answer = std::make_shared<ServerAnswer>(-1);
    return answer;
  }

  std::mutex servers_mu_;
  std::map<std::string, std::shared_ptr<ServerAnswer>> servers_;
};

}  // namespace

Status Win32Error(const std::string& path, uint32_t code) {
  SystemError error;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      error = SystemError::kNotFound;
      break;
    // A part of the path is a file: nothing of that name can exist.
    case ERROR_DIRECTORY:
      error = SystemError::kNotADirectoryOnTheWay;
      break;
    // Nothing can exist under a name Windows does not allow.
    case ERROR_INVALID_NAME:
      error = SystemError::kInvalidName;
      break;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      error = SystemError::kNetworkPathNotFound;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED:
      error = SystemError::kAccessDenied;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      error = SystemError::kDiskFull;
      break;
    case kErrorDiskQuotaExceeded:
      error = SystemError::kQuotaExceeded;
      break;
    case ERROR_WRITE_PROTECT:
      error = SystemError::kReadOnlyDrive;
      break;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
      error = SystemError::kIoFault;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING:
      error = SystemError::kInUse;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      error = SystemError::kTooManyOpenFiles;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      error = SystemError::kNameTooLong;
      break;
    case ERROR_NOT_READY:
      error = SystemError::kDriveNotReady;
      break;
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
      error = SystemError::kNetworkLost;
      break;
    default: {
      std::string text = SystemMessage(code);
      return UnknownSystemError(
          path, "コード " + std::to_string(code) + (text.empty() ? "" : ": " + text));
    }
  }
  return SystemErrorStatus(path, error);
}

std::wstring ExtendedPath(const std::string& path) {
  std::wstring w = WideFromUtf8(path);
  if (w.empty()) return w;
  if (w.size() >= 4 && IsSeparator(w[0]) && IsSeparator(w[1]) && (w[2] == L'?' || w[2] == L'.') &&
      IsSeparator(w[3])) {
    return w;
  }
  if (w.size() >= 2 && IsSeparator(w[0]) && IsSeparator(w[1])) {
    // \\server\share\rest: the share is the root, ".." stops there.
    size_t server_end = 2;
    while (server_end < w.size() && !IsSeparator(w[server_end])) ++server_end;
    size_t share_end = server_end + 1;
    while (share_end < w.size() && !IsSeparator(w[share_end])) ++share_end;
    std::wstring root = L"\\\\?\\UNC\\" + w.substr(2, server_end - 2);
    if (server_end < w.size()) root += L"\\" + w.substr(server_end + 1, share_end - server_end - 1);
    root += L'\\';
    std::wstring out =
        Normalize(root, share_end < w.size() ? std::wstring_view(w).substr(share_end) : L"");
    if (out.back() == L'\\') out.pop_back();
    return out;
  }
  if (w.size() >= 2 && IsDriveLetter(w[0]) && w[1] == L':' &&
      (w.size() == 2 || IsSeparator(w[2]))) {
    // "D:" and "D:\..." are the drive's root and what is below it. Names are
    // kept exactly as given (the normal Win32 forms would drop trailing dots
    // and blanks, and name a different file than the one listed).
    return Normalize(L"\\\\?\\" + w.substr(0, 2) + L"\\", std::wstring_view(w).substr(2));
  }
  // Relative to the current directory, or to the current drive ("\dir",
  // "D:dir"): the system knows which directory that is.
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.size() < 2 || (full[1] != L':' && !(IsSeparator(full[0]) && IsSeparator(full[1])))) {
    return full;
  }
  return ExtendedPath(Utf8FromWide(full));
}

EntryKind KindOfEntry(uint32_t attributes, uint32_t reparse_tag) {
  // A reparse point whose tag was not reported could be a link; it is not
  // followed either.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag))) {
    return EntryKind::kLink;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kOther;
  return EntryKind::kFile;
}

// This file system tells no file's owner (has_owner is never set): every
// file is taken for the running account's own.
bool OwnedByAnotherAccount(const FileInfo&) { return false; }

FileSystem* RealFileSystem() {
  // Holds no state; one instance serves the whole process.
  static Win32FileSystem fs;
  return &fs;
}

}  // namespace ver4
