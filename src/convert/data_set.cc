#include "convert/data_set.h"

#include <algorithm>
#include <utility>

#include "convert/file_names.h"
#include "convert/run_record.h"
#include "platform/path_folder.h"

namespace ver4 {

namespace {

constexpr std::string_view kMarkerName = "N1A.txt";

}  // namespace

uint64_t OutputFile::size() const { return file_->size() + writer_.buffered(); }

namespace {

constexpr std::string_view kLockName = kDataSetLockName;

// The listing sizes N1A.txt alone (converted()): every input is sized by
// its open, which checks what it is anyway, so that the listing costs no
// call per entry where the platform types entries itself. (Where the
// listing sizes every file anyway, a size it gives is used as it is.)
constexpr std::string_view kSizedInListing[] = {kMarkerName};

// True for a temporary name that a conversion of this folder makes: of
// one of its outputs, of its note, or of its lock file, each in the exact
// form TempNameFor gives. Nothing else that looks like one is the
// program's to remove: a user's "~v4c-notes.tmp", the temporary file of a
// report being written here, a master's when the masters share the folder.
bool IsOwnTempName(std::string_view name) {
  if (!IsTempName(name)) return false;
  if (IsTempNameOf(name, kLockName) || IsTempNameOf(name, kCommitNoteName)) return true;
  return std::any_of(std::begin(kDataSetOutputs), std::end(kDataSetOutputs),
                     [&](std::string_view out) { return IsTempNameOf(name, out); });
}

// Lists `listed`: *kept gets the entries of the data set, *temps (when
// given) this folder's own temporary names but `own`, and *note whether
// anything stands at the commit note's name.
Status ListEntries(FileSystem* fs, const std::string& listed, const std::string& own,
                   std::vector<DirEntry>* kept, std::vector<DirEntry>* temps, bool* note) {
  std::vector<DirEntry> entries;
  Status s = fs->ListDirectoryForWalk(listed, kSizedInListing, &entries);
  if (!s.ok()) return s;
  kept->clear();
  kept->reserve(entries.size());
  *note = false;
  for (DirEntry& e : entries) {
    if (e.name == kCommitNoteName) {
      *note = true;  // read below: it may be an unfinished commit's
      continue;
    }
    if (e.kind != EntryKind::kDirectory && IsOwnTempName(e.name)) {
      if (e.name != own && temps != nullptr) temps->push_back(std::move(e));
      continue;
    }
    kept->push_back(std::move(e));
  }
  return Status::Ok();
}

// An input read through it leaves a copy of what was read in *kept, as
// long as the reads run on from the first byte without a gap and *budget
// (the data set's share) lasts; else *kept is dropped.
class KeepingFile : public ReadableFile {
 public:
  KeepingFile(std::unique_ptr<ReadableFile> file, DataSet::KeptRead* kept, size_t* budget)
      : file_(std::move(file)), kept_(kept), budget_(budget) {}

  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override {
    Status s = file_->ReadAt(offset, n, buf, got);
    if (!s.ok() || kept_->dropped) return s;
    std::string& bytes = kept_->bytes;
    if (offset > bytes.size()) return Drop(s);
    // Bytes read again (a reader going back) are those kept already; what
    // the file gained after its open is not what the commit removes.
    const uint64_t end = std::min<uint64_t>(offset + *got, kept_->info.size);
    if (end <= bytes.size()) return s;
    const size_t add = static_cast<size_t>(end - bytes.size());
    if (add > *budget_) return Drop(s);
    bytes.append(buf + (bytes.size() - offset), add);
    *budget_ -= add;
    return s;
  }
  bool InfoAtOpen(FileInfo* info) const override { return file_->InfoAtOpen(info); }

 private:
  Status Drop(const Status& s) {
    *budget_ += kept_->bytes.size();
    kept_->bytes = std::string();
    kept_->dropped = true;
    return s;
  }

  std::unique_ptr<ReadableFile> file_;
  DataSet::KeptRead* kept_;
  size_t* budget_;
};

}  // namespace

Status DataSet::Open(FileSystem* fs, std::string dir, std::unique_ptr<DataSet>* out) {
  std::string parent, name;
  SplitPath(dir, &parent, &name);
  return Open(fs, parent, std::move(dir), out);
}

Status DataSet::Open(FileSystem* drive, const std::string& root, std::string dir,
                     std::unique_ptr<DataSet>* out, const FileInfo* scanned) {
  const std::string listed = FolderPath(dir);
  // Everything from here on goes through the folder as opened now: should
  // it be swapped for a link to somewhere else later, nothing of the
  // conversion follows it.
  std::unique_ptr<FileSystem> folder;
  Status s = drive->OpenFolder(root, dir, &folder);
  if (!s.ok()) return s;
  FileSystem* fs = folder.get();
  if (scanned != nullptr && scanned->has_identity) {
    // Moved away and another folder moved to its name since the scan: that
    // one was never looked at.
    FileInfo now;
    if (fs->GetFileInfo(FolderPath(dir), &now).ok() && now.has_identity &&
        (now.device != scanned->device || now.file_id != scanned->file_id)) {
      return SwappedFolder(dir);
    }
  }
  // Taken before the listing: of two runs that open the directory at once,
  // at least one lists the other's lock file and keeps off. Where it cannot
  // be made (a read-only folder) nothing can be written either, and the
  // conversion says why.
  const std::string own = TempNameFor(kLockName);
  std::unique_ptr<FileLock> lock;
  if (!fs->TryLock(JoinPath(dir, own), LockFileKind::kOwn, &lock).ok()) lock.reset();

  std::vector<DirEntry> kept;
  std::vector<DirEntry> temps;
  bool note = false;
  s = ListEntries(fs, listed, own, &kept, &temps, &note);
  if (!s.ok()) return s;
  // Every one is looked at before any goes: another live run's lock file
  // speaks for its temporary files too, which hold no lock of their own.
  // A file whose lock cannot be tested (another account's, which this one
  // may not open) is held as far as this run can tell; only one that went
  // meanwhile is not there.
  for (const DirEntry& e : temps) {
    if (e.kind != EntryKind::kFile) continue;  // a lock is never anything else
    bool held = false;
    Status t = fs->IsLocked(JoinPath(dir, e.name), &held);
    if (held || (!t.ok() && !t.IsNotFound())) {
      return Status::Busy(listed, "ほかの変換がこのデータを変換中のため、スキップしました");
    }
  }
  bool removed = false;
  for (const DirEntry& e : temps) {
    // Left by a run that was stopped, or planted: whatever it is (a file,
    // a link, a FIFO), its name goes and nothing it may lead to is
    // touched. One that stays is harmless, since every temporary name is
    // new, and is tried again next time.
    (void)fs->RemoveFile(JoinPath(dir, e.name));
    removed = true;
  }
  if (removed) {
    // What was removed may have been a run that ended after the listing:
    // what it left is listed afresh.
    s = ListEntries(fs, listed, own, &kept, nullptr, &note);
    if (!s.ok()) return s;
  }
  // The scan lists a folder whose N1A.txt has content only for a commit
  // note beside it; one without was converted by another run since the
  // scan, and what it converted stays as it is (converted(), with nothing
  // to finish).
  out->reset(new DataSet(std::move(folder), std::move(dir), std::move(kept), std::move(lock)));
  if (note) (*out)->ReadNote();
  return Status::Ok();
}

void DataSet::ReadNote() {
  const std::string path = JoinPath(dir_, kCommitNoteName);
  // A note is a file found on a shared drive like any other: it is
  // followed only when this account wrote it, and only for what a commit
  // deletes. One refused stays where it is, and nothing it names is
  // touched.
  auto refuse = [&](std::string_view why) {
    refused_note_ = true;
    warnings_.push_back({path, std::string(why) + "ため、この中断した変換の記録は使わずに残しました"
                                                  "（記録にあるファイルには触れていません）"});
  };
  FileInfo info;
  Status s = fs_->GetFileInfo(path, &info);
  if (s.IsNotFound()) return;  // finished by another run since the listing
  if (!s.ok()) {
    // One that cannot be looked at now may be next time; N1A.txt tells
    // whether the data set is converted.
    refused_note_ = true;
    return;
  }
  if (info.kind != EntryKind::kFile) return refuse("ファイルではない");
  if (OwnedByAnotherAccount(info)) return refuse("ほかのアカウントが作ったものの");
  std::string text;
  bool too_large = false;
  std::unique_ptr<ReadableFile> file;
  s = fs_->OpenForReadNoFollow(path, &file);
  if (s.ok()) {
    s = ReadInChunks(file.get(), [&](std::string_view chunk) {
      // A note is small; one larger than any note is not read whole.
      too_large = text.size() + chunk.size() > kMaxCommitNoteBytes;
      if (too_large) return Status::Invalid(path, "");
      text.append(chunk);
      return Status::Ok();
    });
  }
  file.reset();
  if (!s.ok() && !too_large) {
    refused_note_ = true;
    return;
  }
  auto note = std::make_unique<CommitNote>();
  if (too_large || !DecodeCommitNote(text, note.get())) {
    // Cut short by a crash: that commit had not moved N1A.txt, left every
    // input in place, and this run converts the data set afresh. One that
    // stays is tried again next time.
    (void)fs_->RemoveFile(path);
    return;
  }
  for (const NotedFile& f : note->files) {
    if (!MayBeNoted(f.name, f.size)) return refuse("変換が削除するファイル以外を挙げている");
  }
  FileInfo marker;
  if (!fs_->GetFileInfo(JoinPath(dir_, kMarkerName), &marker).ok()) marker = FileInfo{};
  if (marker.kind == EntryKind::kFile && marker.has_identity && !note->marker_has_identity) {
    // Every note this program writes here records N1A.txt's identity.
    return refuse("N1A.txt を確かめる情報がない");
  }
  if (MarkerIsNoted(*note, marker)) {
    interrupted_ = std::move(note);
    return;
  }
  // Written by a commit whose N1A.txt never arrived: that commit left every
  // input in place, and the note is a leftover of this account's.
  (void)fs_->RemoveFile(path);
}

bool DataSet::MarkerIsNoted(const CommitNote& note) const {
  FileInfo info;
  if (!fs_->GetFileInfo(JoinPath(dir_, kMarkerName), &info).ok()) return false;
  return MarkerIsNoted(note, info);
}

bool DataSet::MarkerIsNoted(const CommitNote& note, const FileInfo& info) {
  // The commit moves N1A.txt under exactly that name, whatever stood there.
  if (info.kind != EntryKind::kFile || info.size != note.marker_size) return false;
  // A move keeps the file's identity: only the N1A.txt the commit moved has
  // it. Without identities, only one with content can be that one, since a
  // data set with such an N1A.txt is never converted again.
  if (note.marker_has_identity && info.has_identity) {
    return info.device == note.marker_device && info.file_id == note.marker_file_id;
  }
  return info.size > 0;
}

bool DataSet::converted() const {
  const DirEntry* e = FindEntry(kMarkerName);
  return e != nullptr && e->size > 0;
}

bool DataSet::FinishInterruptedCommit() {
  std::unique_ptr<CommitNote> note = std::move(interrupted_);
  if (note == nullptr) return false;
  if (!DeleteNoted(note->files, /*note=*/true)) return false;
  warnings_.push_back({FolderPath(dir_),
                       "前回の実行が途中で止まった変換の残り（読み込んだ入力ファイルの削除）を"
                       "完了しました"});
  return true;
}

DataSet::DataSet(std::unique_ptr<FileSystem> folder, std::string dir, std::vector<DirEntry> entries,
                 std::unique_ptr<FileLock> lock)
    : folder_(std::move(folder)),
      fs_(folder_.get()),
      dir_(std::move(dir)),
      entries_(std::move(entries)),
      lock_(std::move(lock)) {}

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
  if (e == nullptr) return 0;
  // A size the listing gave: only files it sized have one.
  if (e->size > 0) return e->size;
  uint64_t size = 0;
  for (const auto& [listed, file] : sized_inputs_) {
    if (listed == e->name && file->SizeAtOpen(&size)) return size;
  }
  // Opened now, its size told by the open; kept for the read that follows,
  // which would open it again otherwise.
  const std::string path = JoinPath(dir_, e->name);
  std::unique_ptr<ReadableFile> file;
  if (fs_->OpenForReadNoFollow(path, &file).ok() && file->SizeAtOpen(&size)) {
    if (size > 0) sized_inputs_.emplace_back(e->name, std::move(file));
    return size;
  }
  // Gone since the listing is empty.
  return fs_->GetFileSize(path, &size).ok() ? size : 0;
}

Status DataSet::OpenListedInput(const std::string& listed_name,
                                std::unique_ptr<ReadableFile>* file) {
  file->reset();
  for (auto it = sized_inputs_.begin(); it != sized_inputs_.end(); ++it) {
    if (it->first != listed_name) continue;
    *file = std::move(it->second);
    sized_inputs_.erase(it);
    break;
  }
  if (*file == nullptr) {
    Status s = fs_->OpenForReadNoFollow(JoinPath(dir_, listed_name), file);
    if (!s.ok()) return s;
  }
  std::erase_if(read_, [&](const auto& r) { return r.first == listed_name; });
  for (auto& kept : kept_reads_) {
    if (kept->name != listed_name) continue;
    // This open's read is the one the commit's note goes by.
    kept_budget_ += kept->bytes.size();
    kept->bytes = std::string();
    kept->dropped = true;
  }
  FileInfo info;
  if (!(*file)->InfoAtOpen(&info)) return Status::Ok();
  read_.emplace_back(listed_name, info);
  // A consumed input is copied as it is read, for the commit's record:
  // only while what its open told is known is the copy what the commit
  // deletes.
  if (IsConsumedInput(listed_name) && info.kind == EntryKind::kFile && info.size > 0 &&
      info.size <= kept_budget_) {
    auto kept = std::make_unique<KeptRead>();
    kept->name = listed_name;
    kept->info = info;
    *file = std::make_unique<KeepingFile>(std::move(*file), kept.get(), &kept_budget_);
    kept_reads_.push_back(std::move(kept));
  }
  return Status::Ok();
}

Status DataSet::OpenPresentInput(std::string_view name, std::unique_ptr<ReadableFile>* file,
                                 uint64_t* size, std::string* path) {
  file->reset();
  const DirEntry* e = FindInput(name);
  if (e == nullptr) return Status::Ok();
  *path = JoinPath(dir_, e->name);
  // Not through a link that took the file's place since the listing. The
  // size is the one the open saw where it tells one: newer than the
  // listing's, and the only one for an entry the listing did not size.
  std::unique_ptr<ReadableFile> opened;
  Status open = OpenListedInput(e->name, &opened);
  const bool sized_by_open = open.ok() && opened->SizeAtOpen(size);
  if (!sized_by_open) *size = e->size;
  if (*size == 0) {
    // An empty input means "no data"; it goes, as the older release expects.
    // Only a file that is still empty goes: one that gained content since
    // the listing is read instead. Failing to remove it loses nothing.
    if (!sized_by_open) {
      Status s = fs_->GetFileSize(*path, size);
      if (s.IsNotFound()) return Status::Ok();
      if (!s.ok()) return s;
    }
    if (*size == 0) {
      // Gone for every later lookup now; from the disk only with the
      // consumed inputs, so that a data set that fails, or a run stopped
      // before N1A.txt is in place, leaves it where it was.
      std::string gone = e->name;
      std::erase_if(entries_, [&](const DirEntry& x) { return x.name == gone; });
      if (std::find(empties_.begin(), empties_.end(), gone) == empties_.end()) {
        empties_.push_back(std::move(gone));
      }
      return Status::Ok();
    }
  }
  if (!open.ok()) return open;
  *file = std::move(opened);
  return Status::Ok();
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

void DataSet::LeaveOutOutput(std::string_view name) {
  for (auto& out : outputs_) {
    if (out->name() == name && !out->discarded_) {
      DiscardOutput(out.get());
      return;
    }
  }
  if (std::find(discarded_.begin(), discarded_.end(), name) == discarded_.end()) {
    discarded_.emplace_back(name);
  }
}

Status DataSet::CopyToOutput(std::string_view from, std::string_view to) {
  const DirEntry* e = FindInput(from);
  std::unique_ptr<ReadableFile> in;
  Status s = OpenListedInput(e != nullptr ? e->name : std::string(from), &in);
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
  sized_inputs_.clear();  // every read is over
  std::vector<PendingFile*> files;
  CommitNote note;
  std::unique_ptr<PendingFile> note_file;
  Status s = CheckOutputNames();
  if (s.ok()) s = WriteFiles(&files);
  if (s.ok()) s = WriteNote(&note, &note_file, &files);
  std::vector<WritableFile*> record_files;
  if (s.ok() && record_ != nullptr) s = Record(note, &record_files);
  // Everything (changed masters, outputs, the note, the record) is flushed
  // together before the first file moves, so a failure up to here leaves
  // nothing moved and a crash never keeps a later file while losing an
  // earlier one.
  if (s.ok()) s = PendingFile::FinishAll(fs_, files, record_files);
  // The way back is on the disk before anything is removed or replaced.
  if (s.ok() && record_ != nullptr) s = record_->Publish();
  if (s.ok()) s = RemoveDiscarded();
  if (s.ok()) s = PublishParts();
  if (s.ok()) s = MoveOutputs(note_file.get(), written);
  if (s.ok()) {
    std::vector<std::string> left;
    DeleteNoted(note.files, note_file != nullptr, &left);
    if (record_ != nullptr && !left.empty()) record_->Left(left);
  } else if (note_file != nullptr && !MarkerIsNoted(note)) {
    // Moved, but its N1A.txt never arrived: the data set keeps every input
    // and converts again, and the note is a leftover. (Should N1A.txt have
    // arrived although its move reported a failure, the note stays for the
    // next run to finish.)
    (void)fs_->RemoveFile(JoinPath(dir_, kCommitNoteName));
  }
  Abandon();  // what did not move goes; the parts are told it is over
  return s;
}

Status DataSet::CheckOutputNames() {
  // A folder standing at an output's name would stop the commit half way;
  // it is known before anything moves. The listing only tells where to
  // look: whether the names meet is the file system's to say.
  auto check = [&](std::string_view name) {
    for (const DirEntry& e : entries_) {
      if (e.kind != EntryKind::kDirectory || !EqualsIgnoreAsciiCase(e.name, name)) continue;
      const std::string path = JoinPath(dir_, name);
      FileInfo info;
      if (fs_->GetFileInfo(path, &info).ok() && info.kind == EntryKind::kDirectory) {
        return Status::IoError(path, "同じ名前のフォルダがあるため、書き出せません");
      }
    }
    return Status::Ok();
  };
  for (const auto& out : outputs_) {
    if (out->discarded_) continue;
    Status s = check(out->name());
    if (!s.ok()) return s;
  }
  return check(kCommitNoteName);
}

Status DataSet::WriteFiles(std::vector<PendingFile*>* files) {
  for (CommitPart* part : parts_) {
    Status s = part->Prepare(files);
    if (!s.ok()) return s;
  }
  for (auto& out : outputs_) {
    if (out->discarded_) continue;
    Status s = out->out().Flush();
    if (!s.ok()) return s;
    files->push_back(out->file_.get());
  }
  return Status::Ok();
}

Status DataSet::WriteNote(CommitNote* note, std::unique_ptr<PendingFile>* note_file,
                          std::vector<PendingFile*>* files) {
  // What is to be deleted, as it stands now.
  auto add = [&](const std::string& name, bool empty) {
    // A consumed input as it was read, where its open told that; else as
    // it stands now.
    auto read = std::find_if(read_.begin(), read_.end(),
                             [&](const auto& r) { return !empty && r.first == name; });
    FileInfo info;
    if (read != read_.end()) {
      info = read->second;
    } else {
      Status s = fs_->GetFileInfo(JoinPath(dir_, name), &info);
      if (s.IsNotFound()) return Status::Ok();
      if (!s.ok()) return s;
    }
    if (info.kind != EntryKind::kFile) return Status::Ok();
    // An empty input that gained content since is no longer empty; it stays.
    if (empty && info.size != 0) return Status::Ok();
    for (const NotedFile& f : note->files) {
      if (f.name == name) return Status::Ok();
    }
    note->files.push_back({name, info.size, info.mtime_ns});
    return Status::Ok();
  };
  for (const std::string& name : consumed_) {
    Status s = add(name, /*empty=*/false);
    if (!s.ok()) return s;
  }
  for (const std::string& name : empties_) {
    // An empty input whose name an output takes, whatever the letter case,
    // goes with that output: its exact name is replaced by the move, a
    // letter-case variant removed after it like any other.
    if (std::any_of(outputs_.begin(), outputs_.end(), [&](const auto& out) {
          return !out->discarded_ && EqualsIgnoreAsciiCase(out->name(), name);
        })) {
      continue;
    }
    Status s = add(name, /*empty=*/true);
    if (!s.ok()) return s;
  }
  OutputFile* marker = FindOutput(kMarkerName);
  // Without N1A.txt the data set converts again whatever was deleted, and
  // nothing would tell the next run that the note counts.
  if (note->files.empty() || marker == nullptr) return Status::Ok();
  if (refused_note_) {
    // What stands at the note's name is not this program's to replace.
    return Status::IoError(JoinPath(dir_, kCommitNoteName),
                           "使えない記録ファイルがあるため、変換を完了できません"
                           "（このファイルを確かめて、不要なら削除してください）");
  }

  note->marker_size = marker->size();
  FileInfo info;
  Status s = fs_->GetFileInfo(marker->file_->temp_path(), &info);
  if (!s.ok()) return Status::IoError(JoinPath(dir_, kMarkerName), s.reason());
  note->marker_has_identity = info.has_identity;
  note->marker_device = info.device;
  note->marker_file_id = info.file_id;

  s = PendingFile::CreateBeside(fs_, JoinPath(dir_, kCommitNoteName), note_file);
  if (s.ok()) s = (*note_file)->Append(EncodeCommitNote(*note));
  if (!s.ok()) return s;
  files->push_back(note_file->get());
  return Status::Ok();
}

Status DataSet::Record(const CommitNote& note, std::vector<WritableFile*>* files) {
  std::vector<std::string> doomed;
  auto add = [&](const std::string& name) {
    if (std::find(doomed.begin(), doomed.end(), name) == doomed.end()) doomed.push_back(name);
  };
  auto add_variants = [&](std::string_view name) {
    for (const DirEntry& e : entries_) {
      if (EqualsIgnoreAsciiCase(e.name, name)) add(e.name);
    }
    for (const std::string& empty : empties_) {
      if (EqualsIgnoreAsciiCase(empty, name)) add(empty);
    }
  };
  for (const NotedFile& f : note.files) add(f.name);
  std::vector<std::pair<std::string, const PendingFile*>> written;
  for (const auto& out : outputs_) {
    if (out->discarded_) continue;
    // Its exact name is replaced whether or not the listing saw it.
    add(out->name());
    add_variants(out->name());
    written.emplace_back(out->name(), out->file_.get());
  }
  for (const std::string& name : discarded_) add_variants(name);
  // The noted files as the commit deletes them: only while they still
  // have the size and time noted (DeleteNoted), which for a consumed input
  // is what its open told when it was read, and for an empty one what it
  // was when noted.
  std::vector<SavedFile> known;
  for (const NotedFile& f : note.files) {
    if (f.size == 0 && std::find(empties_.begin(), empties_.end(), f.name) != empties_.end()) {
      known.push_back({f.name, f.mtime_ns, std::string()});
      continue;
    }
    for (auto& kept : kept_reads_) {
      if (kept->name != f.name || !kept->whole() || kept->info.size != f.size ||
          kept->info.mtime_ns != f.mtime_ns) {
        continue;
      }
      known.push_back({f.name, f.mtime_ns, std::move(kept->bytes)});
      kept->dropped = true;
      break;
    }
  }
  return record_->Prepare(fs_, dir_, doomed, std::move(known), written, files);
}

Status DataSet::RemoveDiscarded() {
  // An output that came out empty and was dropped must not leave its
  // earlier version behind.
  for (const std::string& name : discarded_) {
    Status s = RemoveNameVariants(name, /*keep_exact=*/false);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status DataSet::PublishParts() {
  // The masters go first: a data set is never converted with a code its
  // masters lack.
  for (CommitPart* part : parts_) {
    Status s = part->Publish();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status DataSet::MoveOutputs(PendingFile* note_file, std::vector<std::string>* written) {
  std::stable_partition(outputs_.begin(), outputs_.end(),
                        [](const auto& out) { return out->name() != kMarkerName; });
  for (auto& out : outputs_) {
    if (out->discarded_) continue;
    Status s;
    if (out->name() == kMarkerName) {
      // N1A.txt marks the data set converted: every other entry, the note
      // of what is still to be deleted among them, must be on the disk
      // before it.
      if (note_file != nullptr) s = note_file->MoveIntoPlace();
      if (s.ok()) s = fs_->SyncDirectory(FolderPath(dir_));
      if (!s.ok()) return s;
    }
    s = out->file_->MoveIntoPlace();
    if (out->name() == kMarkerName && note_file == nullptr) {
      // With nothing left to delete, this run's lock file goes the moment
      // N1A.txt stands, its removal made durable with N1A.txt's move: held
      // until then, it keeps another run (one with masters of its own) from
      // taking this commit's temporary files for leftovers; held any
      // longer, a run killed once N1A.txt stands would leave it in a folder
      // that no later run comes back to. (With a note, it is held through
      // the deletions; see DeleteNoted.)
      lock_.reset();
    }
    if (s.ok()) s = RemoveNameVariants(out->name(), /*keep_exact=*/true);
    for (const std::string& empty : empties_) {
      // RemoveFile takes the exact name only, so on a file system that
      // ignores letter case this never reaches the output just moved.
      if (!s.ok() || empty == out->name() || !EqualsIgnoreAsciiCase(empty, out->name())) continue;
      s = fs_->RemoveFile(JoinPath(dir_, empty));
      if (s.IsNotFound()) s = Status::Ok();
    }
    if (!s.ok()) return s;
    if (written != nullptr) written->push_back(out->name());
  }
  return Status::Ok();
}

bool DataSet::DeleteNoted(const std::vector<NotedFile>& files, bool note,
                          std::vector<std::string>* left) {
  const std::string note_path = JoinPath(dir_, kCommitNoteName);
  auto warn = [&](std::string file, std::string message) {
    warnings_.push_back({std::move(file), std::move(message)});
  };
  // N1A.txt's entry is made durable before the data set is reported
  // converted, whether or not anything is left to delete, and the inputs go
  // only after it; without them a lost N1A.txt only means converting again.
  Status s = fs_->SyncDirectory(FolderPath(dir_));
  if (!s.ok()) {
    // Converted, but the inputs stay until the marker is surely there.
    warn(s.file(), files.empty() ? "変換は完了しましたが、フォルダの内容をディスクに書き込めません"
                                   "でした（" +
                                       s.reason() + "）"
                                 : "変換は完了しましたが、フォルダの内容をディスクに書き込めな"
                                   "かったため、読み込んだ入力ファイルを残しました（" +
                                       s.reason() + "）");
    return false;
  }
  if (files.empty()) {
    if (note) (void)fs_->RemoveFile(note_path);  // nothing was left to do
    return false;
  }
  bool removed = false;
  bool done = true;
  for (const NotedFile& f : files) {
    const std::string path = JoinPath(dir_, f.name);
    FileInfo info;
    s = fs_->GetFileInfo(path, &info);
    if (s.IsNotFound()) {
      if (left != nullptr) left->push_back(f.name);
      continue;
    }
    if (s.ok() &&
        (info.kind != EntryKind::kFile || info.size != f.size || info.mtime_ns != f.mtime_ns)) {
      // Someone wrote to it, or put something else there, since it was
      // read: that is no longer what the conversion consumed.
      if (left != nullptr) left->push_back(f.name);
      warn(path,
           "変換は完了しましたが、読み込んだ後に変更されていたため、入力ファイルを"
           "削除せずに残しました");
      continue;
    }
    if (s.ok()) s = fs_->RemoveFile(path);
    if (s.ok()) {
      removed = true;
    } else if (!s.IsNotFound()) {
      warn(s.file(), "変換は完了しましたが、読み込んだ入力ファイルを削除できませんでした（" +
                         s.reason() + "）");
      done = false;
    }
  }
  if (!note || !done) return removed;  // a note that stays is tried again next run
  // The note goes last, once the deletions are durable: a note lost before
  // them would leave inputs that no run deletes.
  if (removed) {
    s = fs_->SyncDirectory(FolderPath(dir_));
    if (!s.ok()) return removed;
  }
  // The lock kept every other run off the deletions, which it would
  // otherwise take for an interrupted commit's and finish, converting the
  // data set a second time in its report. It goes just before the note: a
  // run killed between the two leaves the note, and the next run that
  // finishes it removes the lock file as a leftover.
  lock_.reset();
  (void)fs_->RemoveFile(note_path);
  return removed;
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
  empties_.clear();
  sized_inputs_.clear();
  read_.clear();
  kept_reads_.clear();
  kept_budget_ = kKeptReadBytes;
  FinishParts();
}

}  // namespace ver4
