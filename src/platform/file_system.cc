#include "platform/file_system.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/pending_file.h"

namespace ver4 {

namespace {

unsigned char FoldAscii(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Only a-z fold. Folding by clearing bit 0x20 would also make "@" equal "`"
  // and "[" equal "{", which are different names.
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

constexpr size_t kCopyChunk = 64 * 1024;

}  // namespace

bool IsPathSeparator(char c) {
#ifdef _WIN32
  // Windows accepts both; names never contain either.
  return c == '\\' || c == '/';
#else
  return c == kPathSeparator;
#endif
}

const DirEntry* FindFileEntry(const std::vector<DirEntry>& entries, std::string_view name) {
  const DirEntry* best = nullptr;
  for (const DirEntry& e : entries) {
    if (e.kind != EntryKind::kFile || !EqualsIgnoreAsciiCase(e.name, name)) continue;
    if (e.name == name) return &e;
    if (best == nullptr || e.name < best->name) best = &e;
  }
  return best;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || !IsPathSeparator(out.back())) out += kPathSeparator;
  out.append(name);
  return out;
}

void SplitPath(std::string_view path, std::string* dir, std::string* name) {
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
  if (i == 0) {
    dir->clear();
    name->assign(path);
    return;
  }
  // i - 1 is the last separator. The root's separator is not kept: "/c"
  // gives "", which JoinPath turns back into "/c".
  dir->assign(path.substr(0, i - 1));
  name->assign(path.substr(i));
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
  bool has_dir = std::any_of(path.begin(), path.end(), IsPathSeparator);
  // "/c" splits into "" and "c": the directory is the root. A bare "c" has
  // no directory part at all and is looked for in the working directory.
  std::string list_dir = has_dir ? (dir.empty() ? std::string(1, kPathSeparator) : dir) : ".";

  std::vector<DirEntry> entries;
  Status s = ListDirectory(list_dir, &entries);
  if (!s.ok()) return s;

  const DirEntry* best = nullptr;
  for (const DirEntry& e : entries) {
    if (e.name == name) {
      best = &e;
      break;
    }
    if (EqualsIgnoreAsciiCase(e.name, name) && (best == nullptr || e.name < best->name)) {
      best = &e;
    }
  }
  if (best == nullptr) return Status::NotFound(path, "ファイルが見つかりません");
  *actual = has_dir ? JoinPath(dir, best->name) : best->name;
  return Status::Ok();
}

Status FileSystem::CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) {
  return CreateWritable(path, file);
}

Status FileSystem::OpenForReadNoFollow(const std::string& path,
                                       std::unique_ptr<ReadableFile>* file) {
  return OpenForRead(path, file);
}

Status FileSystem::OpenForAppend(const std::string& path, std::unique_ptr<WritableFile>*) {
  return Status::IoError(path, "このシステムでは追記できません");
}

Status FileSystem::MakeDirectory(const std::string& path) {
  return Status::IoError(path, "このシステムではフォルダを作れません");
}

std::string FileSystem::StateDirectory() { return ""; }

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

Status FileSystem::SyncDirectory(const std::string&) { return Status::Ok(); }

Status FileSystem::SyncAll(std::span<WritableFile* const> files) {
  Status first;
  auto note = [&first](Status s) {
    if (!s.ok() && first.ok()) first = std::move(s);
  };
  switch (group_sync_) {
    case GroupSync::kEach:
      for (WritableFile* f : files) note(f->Sync());
      break;
    case GroupSync::kStartThenEach:
      // Every file's write-back runs while the first flush waits, so the
      // device sees one batch instead of one file at a time.
      for (WritableFile* f : files) note(f->StartWriteBack());
      for (WritableFile* f : files) note(f->SyncData());
      break;
    case GroupSync::kParallel: {
      std::vector<Status> results(files.size());
      std::vector<std::thread> threads;
      threads.reserve(files.size());
      for (size_t i = 0; i < files.size(); ++i) {
        threads.emplace_back([&results, &files, i] { results[i] = files[i]->Sync(); });
      }
      for (std::thread& t : threads) t.join();
      for (Status& s : results) note(std::move(s));
      break;
    }
    case GroupSync::kWholeFileSystem:
      for (WritableFile* f : files) note(f->StartWriteBack());
      // One flush of the file system of the first file. Only for measuring:
      // it assumes every file is on that file system.
      if (!files.empty()) note(files.front()->SyncFileSystem());
      break;
  }
  return first;
}

Status FileSystem::Copy(const std::string& from, const std::string& to) {
  std::unique_ptr<ReadableFile> in;
  Status s = OpenForRead(from, &in);
  if (!s.ok()) return s;

  std::unique_ptr<PendingFile> out;
  s = PendingFile::CreateBeside(this, to, &out);
  if (!s.ok()) return s;

  // On any failure below, dropping `out` removes the temporary file and `to`
  // was never touched.
  std::string buf(kCopyChunk, '\0');
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    s = in->ReadAt(offset, buf.size(), buf.data(), &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    s = out->Append(std::string_view(buf.data(), got));
    if (!s.ok()) return s;
    offset += got;
  }
  s = out->Finish();
  if (!s.ok()) return s;
  return out->MoveIntoPlace();
}

}  // namespace ver4
