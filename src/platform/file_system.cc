#include "platform/file_system.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/path_folder.h"
#include "platform/system_error.h"

namespace ver4 {

namespace {

unsigned char FoldAscii(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Only a-z fold. Folding by clearing bit 0x20 would also make "@" equal "`"
  // and "[" equal "{", which are different names.
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// Reads go to the device in pieces of this size: large enough to cost few
// calls, small enough never to matter in memory.
constexpr size_t kReadChunk = 64 * 1024;

// The entry `keep` accepts that is named `name` whatever its letter case:
// the exact name wins, else the first in byte order.
template <typename Keep>
const DirEntry* FindEntryIgnoringCase(const std::vector<DirEntry>& entries, std::string_view name,
                                      Keep keep) {
  const DirEntry* best = nullptr;
  for (const DirEntry& e : entries) {
    if (!keep(e) || !EqualsIgnoreAsciiCase(e.name, name)) continue;
    if (e.name == name) return &e;
    if (best == nullptr || e.name < best->name) best = &e;
  }
  return best;
}

}  // namespace

const DirEntry* FindFileEntry(const std::vector<DirEntry>& entries, std::string_view name) {
  return FindEntryIgnoringCase(entries, name,
                               [](const DirEntry& e) { return e.kind == EntryKind::kFile; });
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool FoldedNameLess(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char fa = FoldAscii(a[i]);
    unsigned char fb = FoldAscii(b[i]);
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Equal after folding: the exact bytes decide, so the order is total and
  // the same on every platform. string_view compares bytes as unsigned.
  return a < b;
}

Status FileSystem::ResolveName(const std::string& path, std::string* actual) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  // Names are all it needs: the walk's listing, which inspects no entry.
  std::vector<DirEntry> entries;
  Status s = ListDirectoryForWalk(ParentFolder(path), {}, &entries);
  if (!s.ok()) return s;
  const DirEntry* e = FindEntryIgnoringCase(entries, name, [](const DirEntry&) { return true; });
  if (e == nullptr) return SystemErrorStatus(path, SystemError::kNotFound);
  *actual = SiblingPath(path, e->name);
  return Status::Ok();
}

Status FileSystem::OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>*) {
  return Status::IoError(path, "このシステムでは追記できません");
}

Status FileSystem::MakeDirectory(const std::string& path) {
  return Status::IoError(path, "このシステムではフォルダを作れません");
}

std::string FileSystem::StateDirectory() { return ""; }

std::string FileSystem::AbsolutePath(const std::string& path) { return path; }

Status FileSystem::TryLock(const std::string& path, LockFileKind, std::unique_ptr<FileLock>*) {
  return Status::Unsupported(path, "このシステムではファイルをロックできません");
}

Status FileSystem::MakeDirectories(const std::string& path) {
  Status s = MakeDirectory(path);
  if (s.ok() || !s.IsNotFound()) return s;
  // The parent is missing: make it first, then try again.
  std::string dir, name;
  SplitPath(path, &dir, &name);
  if (dir.empty() || dir == path) return s;
  s = MakeDirectories(dir);
  if (!s.ok()) return s;
  return MakeDirectory(path);
}

Status FileSystem::GetFileInfo(const std::string& path, FileInfo* info) {
  *info = FileInfo{};
  Status s = GetFileSize(path, &info->size);
  if (!s.ok()) return s;
  info->kind = EntryKind::kFile;
  return Status::Ok();
}

Status FileSystem::SyncAll(std::span<WritableFile* const> files) {
  std::vector<Status> done(files.size());
  // Every file's write-back runs while the first flush waits: on a local
  // disk the group then reaches the device in one batch, where one flush
  // after another would wait for each file's data in turn. A file alone has
  // nothing to overlap with.
  if (files.size() > 1) {
    for (size_t i = 0; i < files.size(); ++i) done[i] = files[i]->StartWriteBack();
  }
  auto flush = [&](size_t i) {
    Status s = files[i]->SyncData();
    if (done[i].ok()) done[i] = std::move(s);
  };
  const bool server =
      std::any_of(files.begin(), files.end(), [](WritableFile* f) { return f->OnFileServer(); });
  size_t threads = server ? std::min(files.size(), kFileServerFlushes) : 1;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) flush(i);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer at once, then
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  for (Status& s : done) {
    if (!s.ok()) return std::move(s);
  }
  return Status::Ok();
}

Status FileSystem::ListDirectoryForWalk(const std::string& dir, std::span<const std::string_view>,
                                        std::vector<DirEntry>* entries) {
  return ListDirectory(dir, entries);
}

Status ReadInChunks(ReadableFile* file, const std::function<Status(std::string_view)>& sink) {
  // Left unfilled: the read overwrites what the sink sees, and zeroing
  // 64 KiB per file copied cost more than the copy's own work.
  std::unique_ptr<char[]> chunk(new char[kReadChunk]);
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    Status s = file->ReadAt(offset, kReadChunk, chunk.get(), &got);
    if (!s.ok()) return s;
    if (got == 0) return Status::Ok();
    s = sink(std::string_view(chunk.get(), got));
    if (!s.ok()) return s;
    // A short read is the end (ReadAt fills what the file allows): asking
    // again would only hear so.
    if (got < kReadChunk) return Status::Ok();
    offset += got;
  }
}

Status ReadFileToString(FileSystem* fs, const std::string& path, std::string* bytes) {
  uint64_t size = 0;
  Status s = fs->GetFileSize(path, &size);
  if (!s.ok()) return s;
  std::unique_ptr<ReadableFile> file;
  s = fs->OpenForRead(path, &file);
  if (!s.ok()) return s;
  // The size only spares growing the result: a file that grew since its
  // size was taken is read to its end.
  std::string out;
  out.reserve(size);
  s = ReadInChunks(file.get(), [&out](std::string_view chunk) {
    out.append(chunk);
    return Status::Ok();
  });
  if (!s.ok()) return s;
  *bytes = std::move(out);
  return Status::Ok();
}

// --- FileSystemWrapper ---

Status FileSystemWrapper::GetFileSize(const std::string& path, uint64_t* size) {
  return target_->GetFileSize(path, size);
}
Status FileSystemWrapper::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  return target_->ListDirectory(dir, entries);
}
Status FileSystemWrapper::OpenForRead(const std::string& path,
                                      std::unique_ptr<ReadableFile>* file) {
  return target_->OpenForRead(path, file);
}
Status FileSystemWrapper::CreateWritable(const std::string& path,
                                         std::unique_ptr<WritableFile>* file) {
  return target_->CreateWritable(path, file);
}
Status FileSystemWrapper::CreateNewWritable(const std::string& path,
                                            std::unique_ptr<WritableFile>* file) {
  return target_->CreateNewWritable(path, file);
}
Status FileSystemWrapper::OpenForReadNoFollow(const std::string& path,
                                              std::unique_ptr<ReadableFile>* file) {
  return target_->OpenForReadNoFollow(path, file);
}
Status FileSystemWrapper::RenameFile(const std::string& from, const std::string& to) {
  return target_->RenameFile(from, to);
}
Status FileSystemWrapper::RemoveFile(const std::string& path) { return target_->RemoveFile(path); }
Status FileSystemWrapper::GetFileInfo(const std::string& path, FileInfo* info) {
  return target_->GetFileInfo(path, info);
}
Status FileSystemWrapper::SyncDirectory(const std::string& dir) {
  return target_->SyncDirectory(dir);
}
std::string FileSystemWrapper::SettingsDirectory() { return target_->SettingsDirectory(); }
Status FileSystemWrapper::OpenForAppend(const std::string& path,
                                        std::unique_ptr<WritableFile>* file) {
  return target_->OpenForAppend(path, file);
}
Status FileSystemWrapper::MakeDirectory(const std::string& path) {
  return target_->MakeDirectory(path);
}
std::string FileSystemWrapper::AbsolutePath(const std::string& path) {
  return target_->AbsolutePath(path);
}
std::string FileSystemWrapper::StateDirectory() { return target_->StateDirectory(); }
Status FileSystemWrapper::TryLock(const std::string& path, LockFileKind kind,
                                  std::unique_ptr<FileLock>* lock) {
  return target_->TryLock(path, kind, lock);
}
Status FileSystemWrapper::IsLocked(const std::string& path, bool* held) {
  return target_->IsLocked(path, held);
}
Status FileSystemWrapper::OpenFolder(const std::string& root, const std::string& dir,
                                     std::unique_ptr<FileSystem>* folder) {
  std::unique_ptr<FileSystem> held;
  Status s = target_->OpenFolder(root, dir, &held);
  if (!s.ok()) return s;
  *folder = std::make_unique<PathFolder>(this, dir, HoldFolder(std::move(held)));
  return s;
}
Status FileSystemWrapper::ResolveName(const std::string& path, std::string* actual) {
  return target_->ResolveName(path, actual);
}

}  // namespace ver4
