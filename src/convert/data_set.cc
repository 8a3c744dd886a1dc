#include "convert/data_set.h"

#include <algorithm>
#include <utility>

namespace ver4 {

namespace {

constexpr std::string_view kMarkerName = "N1A.txt";

}  // namespace

uint64_t OutputFile::size() const { return file_->size() + writer_.buffered(); }

Status DataSet::Open(FileSystem* fs, std::string dir, std::unique_ptr<DataSet>* out) {
  std::vector<DirEntry> entries;
  std::string listed = FolderPath(dir);
  Status s = fs->ListDirectory(listed, &entries);
  if (!s.ok()) return s;
  std::vector<DirEntry> kept;
  kept.reserve(entries.size());
  for (DirEntry& e : entries) {
    if (e.kind != EntryKind::kDirectory && IsTempName(e.name)) {
      // Left by a run that was stopped, or planted: whatever it is (a file,
      // a link, a FIFO), its name goes and nothing it may lead to is
      // touched. One that stays is harmless, since every temporary name is
      // new, and is tried again next time.
      (void)fs->RemoveFile(JoinPath(dir, e.name));
      continue;
    }
    kept.push_back(std::move(e));
  }
  out->reset(new DataSet(fs, std::move(dir), std::move(kept)));
  return Status::Ok();
}

DataSet::DataSet(FileSystem* fs, std::string dir, std::vector<DirEntry> entries)
    : fs_(fs), dir_(std::move(dir)), entries_(std::move(entries)) {}

DataSet::~DataSet() { Abandon(); }

const DirEntry* DataSet::FindEntry(std::string_view name) const {
  return FindFileEntry(entries_, name);
}

const DirEntry* DataSet::FindInput(std::string_view name) {
  const DirEntry* e = FindEntry(name);
  if (e != nullptr) return e;
  for (const DirEntry& other : entries_) {
    if (other.kind == EntryKind::kDirectory || !EqualsIgnoreAsciiCase(other.name, name)) continue;
    // A link could lead anywhere (another user's file, a device); what the
    // data set holds is only what stands in its folder itself.
    if (std::find(passed_over_.begin(), passed_over_.end(), other.name) == passed_over_.end()) {
      warnings_.push_back(
          {JoinPath(dir_, other.name),
           other.kind == EntryKind::kLink
               ? "シンボリックリンク（またはジャンクション）のため、入力ファイルとして読まずに"
                 "スキップしました"
               : "通常のファイルではない（FIFO・デバイスなど）ため、入力ファイルとして読まずに"
                 "スキップしました"});
      passed_over_.push_back(other.name);
    }
  }
  return nullptr;
}

uint64_t DataSet::InputSize(std::string_view name) {
  const DirEntry* e = FindInput(name);
  return e != nullptr ? e->size : 0;
}

Status DataSet::OpenPresentInput(std::string_view name, std::unique_ptr<ReadableFile>* file,
                                 uint64_t* size, std::string* path) {
  file->reset();
  const DirEntry* e = FindInput(name);
  if (e == nullptr) return Status::Ok();
  *path = JoinPath(dir_, e->name);
  *size = e->size;
  if (*size == 0) {
    // An empty input means "no data"; it goes, as the older release expects.
    // Only a file that is still empty goes: one that gained content since
    // the listing is read instead. Failing to remove it loses nothing.
    Status s = fs_->GetFileSize(*path, size);
    if (s.IsNotFound()) return Status::Ok();
    if (!s.ok()) return s;
    if (*size == 0) {
      (void)fs_->RemoveFile(*path);  // best effort, see above
      return Status::Ok();
    }
  }
  // Not through a link that took the file's place since the listing.
  return fs_->OpenForReadNoFollow(*path, file);
}

Status DataSet::OpenIfPresent(std::string_view name, RecordReader* in, bool* present) {
  std::unique_ptr<ReadableFile> file;
  uint64_t size = 0;
  std::string path;
  in->Close();
  Status s = OpenPresentInput(name, &file, &size, &path);
  *present = file != nullptr;
  // Even an absent input starts the record layer afresh.
  in->Open(std::move(file), size, std::move(path));
  return s;
}

Status DataSet::OpenTextInput(std::string_view name, TextReader* in, bool* present) {
  std::unique_ptr<ReadableFile> file;
  uint64_t size = 0;
  std::string path;
  in->Close();
  Status s = OpenPresentInput(name, &file, &size, &path);
  *present = file != nullptr;
  if (*present) in->Open(std::move(file), size, std::move(path));
  return s;
}

Status DataSet::CreateOutput(std::string_view name, OutputFile** out) {
  for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
    if ((*it)->name() == name) {
      outputs_.erase(it);
      break;
    }
  }
  std::erase(discarded_, std::string(name));
  std::unique_ptr<PendingFile> file;
  Status s = PendingFile::CreateBeside(fs_, JoinPath(dir_, name), &file);
  if (!s.ok()) return s;
  outputs_.push_back(std::make_unique<OutputFile>(std::string(name), std::move(file)));
  *out = outputs_.back().get();
  return Status::Ok();
}

OutputFile* DataSet::FindOutput(std::string_view name) const {
  for (const auto& out : outputs_) {
    if (out->name() == name && !out->discarded_) return out.get();
  }
  return nullptr;
}

void DataSet::DiscardOutput(OutputFile* out) {
  out->file_->Discard();
  out->discarded_ = true;
  discarded_.push_back(out->name());
}

Status DataSet::CopyToOutput(std::string_view from, std::string_view to) {
  const DirEntry* e = FindInput(from);
  std::string path = JoinPath(dir_, e != nullptr ? std::string_view(e->name) : from);
  std::unique_ptr<ReadableFile> in;
  Status s = fs_->OpenForReadNoFollow(path, &in);
  if (!s.ok()) return s;
  OutputFile* out = nullptr;
  s = CreateOutput(to, &out);
  if (!s.ok()) return s;
  s = ReadInChunks(in.get(), [out](std::string_view chunk) {
    out->Put(chunk);
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return out->out().Flush();
}

void DataSet::ConsumeAtCommit(std::string_view name) {
  const DirEntry* e = FindEntry(name);
  if (e != nullptr) consumed_.push_back(e->name);
}

Status DataSet::RemoveNameVariants(std::string_view name, bool keep_exact) {
  for (const DirEntry& e : entries_) {
    if (e.kind != EntryKind::kFile || !EqualsIgnoreAsciiCase(e.name, name)) continue;
    if (keep_exact && e.name == name) continue;
    Status s = fs_->RemoveFile(JoinPath(dir_, e.name));
    if (!s.ok() && !s.IsNotFound()) return s;
  }
  return Status::Ok();
}

void DataSet::JoinCommit(CommitPart* part) {
  if (std::find(parts_.begin(), parts_.end(), part) == parts_.end()) parts_.push_back(part);
}

Status DataSet::Commit(std::vector<std::string>* written) {
  // Everything (changed masters and outputs) is written first and flushed
  // together, before the first file moves, so a failure here leaves nothing
  // moved and a crash never keeps a later file while losing an earlier one.
  std::vector<PendingFile*> files;
  for (CommitPart* part : parts_) {
    Status s = part->Prepare(&files);
    if (!s.ok()) {
      Abandon();
      return s;
    }
  }
  for (auto& out : outputs_) {
    if (out->discarded_) continue;
    Status s = out->out().Flush();
    if (!s.ok()) {
      Abandon();
      return s;
    }
    files.push_back(out->file_.get());
  }
  Status s = PendingFile::FinishAll(fs_, files);
  if (!s.ok()) {
    Abandon();
    return s;
  }
  // An output that came out empty and was dropped must not leave its
  // earlier version behind.
  for (const std::string& name : discarded_) {
    s = RemoveNameVariants(name, /*keep_exact=*/false);
    if (!s.ok()) {
      Abandon();
      return s;
    }
  }
  // The masters go first: a data set is never converted with a code its
  // masters lack.
  for (CommitPart* part : parts_) {
    s = part->Publish();
    if (!s.ok()) {
      Abandon();
      return s;
    }
  }
  std::stable_partition(outputs_.begin(), outputs_.end(),
                        [](const auto& out) { return out->name() != kMarkerName; });
  const std::string listed = FolderPath(dir_);
  for (auto& out : outputs_) {
    if (out->discarded_) continue;
    if (out->name() == kMarkerName) {
      // N1A.txt marks the data set converted: every other entry must be on
      // the disk before it.
      s = fs_->SyncDirectory(listed);
      if (!s.ok()) {
        Abandon();
        return s;
      }
    }
    s = out->file_->MoveIntoPlace();
    if (s.ok()) s = RemoveNameVariants(out->name(), /*keep_exact=*/true);
    if (!s.ok()) {
      Abandon();
      return s;
    }
    if (written != nullptr) written->push_back(out->name());
  }
  // The consumed inputs go only once N1A.txt's entry is durable; without
  // them a lost N1A.txt only means converting again.
  if (!consumed_.empty()) {
    s = fs_->SyncDirectory(listed);
    if (!s.ok()) {
      // Converted, but the inputs stay until the marker is surely there.
      warnings_.push_back({s.file(), "変換は完了しましたが、フォルダの内容をディスクに書き込めなかったため、読み込んだ入力ファイルを残しました（" +
                                         s.reason() + "）"});
      consumed_.clear();
    }
  }
  for (const std::string& name : consumed_) {
    s = fs_->RemoveFile(JoinPath(dir_, name));
    if (!s.ok() && !s.IsNotFound()) {
      warnings_.push_back({s.file(), "変換は完了しましたが、読み込んだ入力ファイルを削除できませんでした（" +
                                         s.reason() + "）"});
    }
  }
  outputs_.clear();
  discarded_.clear();
  consumed_.clear();
  FinishParts();
  return Status::Ok();
}

void DataSet::FinishParts() {
  std::vector<CommitPart*> parts = std::move(parts_);
  parts_.clear();
  for (CommitPart* part : parts) part->Finish();
}

void DataSet::Abandon() {
  for (auto& out : outputs_) out->file_->Discard();
  outputs_.clear();
  discarded_.clear();
  consumed_.clear();
  FinishParts();
}

}  // namespace ver4
