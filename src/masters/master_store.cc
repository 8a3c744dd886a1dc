#include "masters/master_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "masters/master_messages.h"
#include "platform/path.h"
#include "records/sjis.h"

namespace ver4 {
namespace {

constexpr std::string_view kKon = "\x8d\xac";        // 混
constexpr std::string_view kShitsu = "\x8e\xbf";     // 質
constexpr std::string_view kOpenParen = "\x81\x69";  // （
constexpr size_t npos = std::string_view::npos;

// A file changed again within the same tick of its file system's clock
// keeps its modification time (ticks are as coarse as 2 s on FAT); a time
// this close to the present (or ahead of it) proves nothing.
bool IsRacy(const FileInfo& info) {
  constexpr int64_t kWindowNs = 3'000'000'000;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return !info.has_identity || now - info.mtime_ns < kWindowNs;
}

// Ranks order the entries as the file does, with room between two loaded
// entries for the lines inserted there.
constexpr int kRankShift = 32;
uint64_t LoadedRank(size_t index) { return static_cast<uint64_t>(index + 1) << kRankShift; }

// Whether the master `path`, of `info`, holds exactly `bytes`: a file of
// another size (another program's save, as large as it may be) is not read.
bool FileHolds(FileSystem* fs, const std::string& path, const FileInfo& info,
               const std::string& bytes) {
  if (info.size != bytes.size()) return false;
  std::string now;
  return ReadMasterFile(fs, path, info.size, &now).ok() && now == bytes;
}

// The file that a master's name (`name_path`, of `kind`) finds now, given
// `found`, the one it found before ("" for none). Another program may save
// the master under another letter case, beside that file or in its place,
// and the older release then reads the one its name finds. The exact name
// wins while it stands (whoever looks at the file then learns whether it
// does), so only a master found under another case is looked for again.
Status FindMaster(FileSystem* fs, const std::string& name_path, MasterKind kind,
                  const std::string& found, std::string* now) {
  std::string dir, name;
  SplitPath(found, &dir, &name);
  if (!found.empty() && name == SpecOf(kind).name) {
    *now = found;
    return Status::Ok();
  }
  return ResolveMaster(fs, name_path, now);
}

// The temporary file's name without its folder, for messages.
std::string TempName(const PendingFile& file) {
  std::string dir, name;
  SplitPath(file.temp_path(), &dir, &name);
  return name;
}

}  // namespace

std::string_view StoredMaster::BaseNameOf(std::string_view name) {
  size_t at = sjis::Find(name, kOpenParen);
  return at == npos ? name : name.substr(0, at);
}

const MasterEntry* StoredMaster::FindBaseName(std::string_view name) const {
  // A text longer than every base name is none of them: it is never copied
  // to be looked up (a soil text may be as long as its line).
  if (name.size() > longest_base_name_) return nullptr;
  auto it = base_names_.find(name);
  return it == base_names_.end() ? nullptr : &entries_[it->second];
}

const MasterEntry* StoredMaster::FindRegistered(std::string_view name) const {
  auto it = registered_.find(name);
  return it == registered_.end() ? nullptr : &entries_[it->second];
}

bool StoredMaster::IsOwn(const MasterEntry& e) const {
  const size_t first_pending = entries_.size() - pending_entries_;
  if (pending_entries_ > 0 && &e >= &entries_[first_pending] && &e <= &entries_.back()) return true;
  long long code = 0;
  if (!WholeCode(e.value, &code)) return false;
  auto it = own_.find(code);
  if (it != own_.end() && it->second.name == e.name) return true;
  return std::any_of(sealed_own_.begin(), sealed_own_.end(), [&](const auto& own) {
    return own.first == code && own.second.name == e.name;
  });
}

void StoredMaster::IndexEntry(uint32_t i) {
  const MasterEntry& e = entries_[i];
  // Loaded entries come in file order and an inserted one never has a name
  // that the index holds: the first in file order stays.
  if (InRegisteredBand(kind_, e.value)) registered_.emplace(e.name, i);
  switch (kind_) {
    case MasterKind::kMajiri: {
      size_t kon = sjis::Find(e.name, kKon);
      if (kon != npos)
        words_.Add(std::string_view(e.name).substr(0, kon + kKon.size()), ranks_[i], i);
      break;
    }
    case MasterKind::kShitu:
      // An entry without a name would match every text; it is never found.
      words_.Add(e.name, ranks_[i], i);
      break;
    case MasterKind::kKishitu:
      if (!InBaseBand(e.value)) break;
      {
        std::string_view base = BaseNameOf(e.name);
        base_names_.emplace(std::string(base), i);
        longest_base_name_ = std::max(longest_base_name_, base.size());
        if (sjis::Find(base, kShitsu) != npos) words_.Add(base, ranks_[i], i);
      }
      break;
    case MasterKind::kKonnyu:
      break;
  }
}

void StoredMaster::Forget() {
  disk_bytes_.reset();
  pending_own_.clear();
  ClearLoaded();
  bytes_.clear();
  bytes_.shrink_to_fit();
}

void StoredMaster::ClearLoaded() {
  loaded_ = false;
  entries_.clear();
  ranks_.clear();
  words_ = WordIndex();
  base_names_.clear();
  longest_base_name_ = 0;
  registered_.clear();
  pending_.clear();
  pending_entries_ = 0;
  inserted_ = 0;
}

Status StoredMaster::Load(std::string bytes) {
  ClearLoaded();
  bytes_ = std::move(bytes);
  std::vector<MasterRecord> records;
  Status s = ParseMaster(bytes_, actual_, &records);
  if (!s.ok()) return s;
  point_ = FindInsertionPoint(kind_, bytes_, actual_, records);
  entries_.reserve(records.size());
  ranks_.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    entries_.push_back(std::move(records[i].entry));
    ranks_.push_back(LoadedRank(i));
    IndexEntry(static_cast<uint32_t>(i));
  }
  before_.reset();
  if (point_.records_before > 0) {
    before_ = Before{entries_[point_.records_before - 1], records[point_.records_before - 1].start};
  }
  loaded_ = true;
  return Status::Ok();
}

void StoredMaster::CheckOwnLines(std::vector<Warning>* warnings, std::vector<LostCode>* lost) {
  if (own_.empty()) return;
  // The first entry of each code below the threshold, as a reader finds it.
  std::unordered_map<long long, uint32_t> by_code;
  const int threshold = SpecOf(kind_).threshold;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    long long code = 0;
    if (entries_[i].value < threshold && WholeCode(entries_[i].value, &code)) {
      by_code.emplace(code, i);
    }
  }
  std::vector<long long> gone;
  for (auto it = own_.begin(); it != own_.end();) {
    auto found = by_code.find(it->first);
    if (found == by_code.end()) {
      gone.push_back(it->first);
      ++it;
      continue;
    }
    if (entries_[found->second].name != it->second.name) {
      lost->push_back({{kind_, it->first, it->second.name}, actual_, entries_[found->second].name});
      it = own_.erase(it);  // the code is another program's word now
      continue;
    }
    ++it;
  }
  for (long long code : gone) {
    const OwnLine& own = own_[code];
    if (PutBack(code, own.line)) {
      if (warnings != nullptr) {
        warnings->push_back(master_messages::LinePutBack(actual_, CodeText(kind_, code), own.name));
      }
    } else {
      lost->push_back({{kind_, code, own.name}, actual_, ""});
      own_.erase(code);
    }
  }
}

bool StoredMaster::PutBack(long long code, const std::string& line) {
  std::string merged = bytes_;
  size_t at = PutBackOffset(kind_, merged, code);
  std::string add = line;
  if (at == merged.size() && !merged.empty() && merged.back() != '\n' && merged.back() != '\r') {
    add.insert(0, "\r\n");
  }
  merged.insert(at, add);
  // Every record reads as it did, with the one line added.
  std::vector<MasterRecord> records;
  if (!ParseMaster(merged, actual_, &records).ok() || records.size() != entries_.size() + 1) {
    return false;
  }
  size_t skipped = 0;
  for (size_t i = 0, j = 0; i < records.size(); ++i) {
    const MasterEntry& r = records[i].entry;
    if (skipped == 0 && records[i].start == at + add.size() - line.size()) {
      skipped = 1;
      continue;
    }
    if (j >= entries_.size() || r.code != entries_[j].code || r.name != entries_[j].name)
      return false;
    ++j;
  }
  if (skipped == 0) return false;
  if (!disk_bytes_) disk_bytes_ = bytes_;
  return Load(std::move(merged)).ok();
}

// The rewritten master must read as the master did with the new lines in
// their place. Anything else (a lead byte at the end of a line that takes
// the line end as its second byte, say) would break every later reader, so
// the master is then left as it is. Records before the one that ends at the
// point, and those from the point on, start where they did and read as they
// did; only what lies between is read again.
Status StoredMaster::CheckRewrite() const {
  const size_t start = before_ ? before_->start : 0;
  const size_t old = before_ ? 1 : 0;
  std::string window = bytes_.substr(start, point_.offset - start);
  if (point_.needs_line_end) window += "\r\n";
  window += pending_;
  std::vector<MasterRecord> parsed;
  const size_t first_new = entries_.size() - pending_entries_;
  bool same = ParseMaster(window, actual_, &parsed).ok() && parsed.size() == old + pending_entries_;
  for (size_t i = 0; same && i < parsed.size(); ++i) {
    const MasterEntry& want = i < old ? before_->entry : entries_[first_new + i - old];
    same = parsed[i].entry.code == want.code && parsed[i].entry.name == want.name;
  }
  return same ? Status::Ok() : master_messages::RewriteWouldNotReadTheSame(actual_);
}

MasterStore::MasterStore(FileSystem* fs) : fs_(fs) {}
MasterStore::~MasterStore() = default;

Status MasterStore::Get(const std::string& old_pat_dir, MasterKind kind, StoredMaster** out,
                        std::vector<Warning>* warnings) {
  const size_t k = static_cast<size_t>(kind);
  if (old_pat_dir != last_dir_) {
    last_dir_ = old_pat_dir;
    last_.fill(nullptr);
  }
  if (last_[k] == nullptr) {
    std::string path = old_pat_dir + SpecOf(kind).name;
    std::unique_ptr<StoredMaster>& made = masters_[path];
    if (!made) {
      made = std::make_unique<StoredMaster>();
      made->kind_ = kind;
      made->name_path_ = std::move(path);
    }
    last_[k] = made.get();
  }
  StoredMaster* const slot = last_[k];
  // Compared with the disk once per data set: its codes come from one
  // reading of each master, checked again before they are committed.
  if (slot->sealed_ && slot->loaded_) {
    // Its file is being replaced by a sealed commit: the bytes are those
    // of the replacement, which StillAsRead holds the disk to afterwards.
    slot->used_ = true;
  } else if (!slot->used_ || !slot->loaded_) {
    Status s = Refresh(slot, warnings);
    if (!s.ok()) return s;
    slot->used_ = true;
  }
  *out = slot;
  return Status::Ok();
}

Status MasterStore::Refresh(StoredMaster* m, std::vector<Warning>* warnings) {
  m->confirmed_ = false;  // asked again now
  std::string path;
  Status s = FindMaster(fs_, m->name_path_, m->kind_, m->actual_, &path);
  if (!s.ok()) return s;
  FileInfo info;
  s = fs_->GetFileInfo(path, &info);
  if (s.IsNotFound()) {
    // Gone from the name it was found by: look for it again.
    s = ResolveMaster(fs_, m->name_path_, &path);
    if (!s.ok()) return s;
    s = fs_->GetFileInfo(path, &info);
  }
  if (!s.ok()) return master_messages::Unreadable(path, s);
  if (info.kind == EntryKind::kLink) return master_messages::IsLink(path);
  if (info.kind != EntryKind::kFile) return master_messages::NotRegularFile(path);
  // A file other than the one read is read, whatever its size and time
  // say, and this run's lines are looked for in it.
  const bool same_file = path == m->actual_;
  m->actual_ = std::move(path);
  if (m->loaded_ && same_file && !m->racy_ && info.SameAs(m->disk_)) return Status::Ok();
  // `info` is taken before the file is read, so a change made while it is
  // read shows at the next comparison.
  std::string bytes;
  s = ReadMasterFile(fs_, m->actual_, info.size, &bytes);
  if (!s.ok()) return s;
  m->disk_ = info;
  m->racy_ = IsRacy(info);
  if (m->loaded_ && !m->disk_bytes_ && bytes == m->bytes_) return Status::Ok();
  m->disk_bytes_.reset();
  s = m->Load(std::move(bytes));
  if (!s.ok()) return s;
  m->CheckOwnLines(warnings, &lost_);
  return Status::Ok();
}

Status MasterStore::Insert(StoredMaster* m, std::string_view word, std::string* code) {
  code->clear();
  // A master that would not read as it does after the insertion is left as
  // it is: the data set fails naming it, instead of every later one.
  if (!m->point_.insertable.ok()) return m->point_.insertable;
  std::string code_text = NextCode(m->kind_, m->point_);
  if (code_text.empty()) return Status::Ok();
  std::string line = NewMasterLine(m->kind_, code_text, word);

  // The entry is what a reader of the new line reads, blanks dropped.
  std::vector<MasterRecord> parsed;
  Status s = ParseMaster(line, m->actual_, &parsed);
  if (!s.ok() || parsed.size() != 1) return master_messages::CannotMakeLine(m->actual_);
  m->last_pending_start_ = m->pending_.size();
  long long made = 0;
  if (!WholeCode(parsed[0].entry.value, &made)) return master_messages::CannotMakeLine(m->actual_);
  m->pending_own_.push_back({made, {parsed[0].entry.name, line}});
  m->pending_ += line;
  ++m->pending_entries_;
  m->point_.have_last = true;
  m->point_.last = parsed[0].entry.value;
  m->entries_.push_back(std::move(parsed[0].entry));
  m->ranks_.push_back((m->point_.records_before << kRankShift) + ++m->inserted_);
  m->IndexEntry(static_cast<uint32_t>(m->entries_.size() - 1));
  *code = std::move(code_text);
  return Status::Ok();
}

void StoredMaster::TakeInPending() {
  std::string added = point_.needs_line_end ? "\r\n" : "";
  added += pending_;
  bytes_.insert(point_.offset, added);
  // The last new line is now the record that ends at the point.
  before_ = Before{entries_.back(),
                   point_.offset + (point_.needs_line_end ? 2 : 0) + last_pending_start_};
  point_.offset += added.size();
  point_.needs_line_end = false;
  pending_.clear();
  pending_entries_ = 0;
}

std::unique_ptr<MasterCommit> MasterStore::Seal() {
  std::unique_ptr<MasterCommit> commit(new MasterCommit(fs_));
  for (auto& [path, m] : masters_) {
    // The masters this data set used: each must still be the file its codes
    // came from.
    if (!m->used_) continue;
    m->used_ = false;
    MasterCommit::Item& item = commit->items_.emplace_back();
    item.master = m.get();
    item.name_path = m->name_path_;
    item.path = m->actual_;
    item.kind = m->kind_;
    item.disk = m->disk_;
    item.compare_bytes = m->racy_ || !m->disk_.has_identity;
    item.confirmed = std::exchange(m->confirmed_, false);
    if (item.compare_bytes) item.disk_bytes = m->OnDisk();
    if (m->pending_.empty() && !m->disk_bytes_) continue;
    item.write = true;
    item.remove_leftovers = !m->leftovers_removed_;
    if (!m->pending_.empty()) item.cannot_write = m->CheckRewrite();
    if (!item.cannot_write.ok()) continue;  // Settle forgets the insertions
    // Only the first new line of a master can have given its last line an end.
    bool line_end_added = m->point_.needs_line_end;
    for (const auto& [code, own] : m->pending_own_) {
      commit->inserted_.push_back({m->actual_, m->kind_, code, own.line, line_end_added});
      line_end_added = false;
    }
    // Every byte of the master stays; only the new lines go in at their
    // place (with a line end first when the last line had none).
    if (!m->pending_.empty()) m->TakeInPending();
    item.content = m->bytes_;
    m->sealed_ = true;
    m->sealed_own_ = std::move(m->pending_own_);
    m->pending_own_.clear();
    m->disk_bytes_.reset();
  }
  return commit;
}

bool MasterStore::Settle(const MasterCommit& commit) {
  bool published = true;
  for (const MasterCommit::Item& item : commit.items_) {
    StoredMaster* m = item.master;
    m->sealed_ = false;
    if (item.leftovers_removed) m->leftovers_removed_ = true;
    if (item.published) {
      if (!item.write) continue;
      for (auto& [code, own] : m->sealed_own_) m->own_[code] = std::move(own);
      m->sealed_own_.clear();
      // The new file is the master now, as if read from disk. It is this
      // run's own: its identity and size tell it from a file another
      // program puts in its place, so its bytes need not be compared again.
      // (Unless the next data set has already read another program's file
      // in its place.)
      if (m->disk_.SameAs(item.disk) || m->disk_.SameAs(item.written)) {
        m->disk_ = item.written;
        m->racy_ = !item.written.has_identity;
      }
      continue;
    }
    published = false;
    m->sealed_own_.clear();
    if (item.write) {
      // Insertions not published are forgotten by reading the file again.
      m->Forget();
    } else if (item.changed) {
      m->loaded_ = false;  // read again at the next use
    }
  }
  return published;
}

bool MasterStore::StillAsRead() {
  for (auto& [path, m] : masters_) {
    if (!m->used_ || !m->loaded_) continue;
    std::string now;
    if (!FindMaster(fs_, m->name_path_, m->kind_, m->actual_, &now).ok() || now != m->actual_) {
      return false;
    }
    FileInfo info;
    if (!fs_->GetFileInfo(m->actual_, &info).ok()) return false;
    if (!m->racy_ && info.SameAs(m->disk_)) {
      // The very answer the commit's first check would get: the seal comes
      // next, with nothing in between that could change it.
      m->confirmed_ = true;
      continue;
    }
    if (!FileHolds(fs_, m->actual_, info, m->OnDisk())) return false;
  }
  return true;
}

void MasterStore::Drop() {
  for (auto& [path, m] : masters_) {
    if (!m->pending_.empty() || m->disk_bytes_) m->Forget();
    m->used_ = false;
    m->confirmed_ = false;
  }
}

Status MasterStore::Commit() {
  std::unique_ptr<MasterCommit> commit = Seal();
  std::vector<PendingFile*> files;
  Status s = commit->Prepare(&files);
  if (s.ok()) s = PendingFile::FinishAll(fs_, files);
  if (s.ok()) s = commit->Publish();
  commit->Finish();
  Settle(*commit);
  return s;
}

MasterCommit::~MasterCommit() = default;

Status MasterCommit::CheckUnchanged(Item* item) {
  // The name must still find the file read: one saved beside it under a
  // letter case that wins is the master the older release reads now.
  std::string now;
  FileInfo info;
  const bool found = FindMaster(fs_, item->name_path, item->kind, item->path, &now).ok() &&
                     now == item->path && fs_->GetFileInfo(item->path, &info).ok();
  bool same = found && info.SameAs(item->disk);
  if (found && (!info.has_identity || (same && item->compare_bytes))) {
    // Nothing cheaper tells: the bytes do.
    same = item->compare_bytes && FileHolds(fs_, item->path, info, item->disk_bytes);
  }
  if (same) return Status::Ok();
  item->changed = true;
  return master_messages::ChangedByAnotherProgram(item->path);
}

Status MasterCommit::Prepare(std::vector<PendingFile*>* files) {
  for (Item& item : items_) {
    if (!item.write) continue;
    Status s = item.confirmed ? Status::Ok() : CheckUnchanged(&item);
    if (s.ok()) s = item.cannot_write;
    if (!s.ok()) return s;
    // Errors name the master: the user never sees the temporary name on
    // its own. What an interrupted replacement left goes first, without
    // being followed; the new temporary file has a name of its own. Once
    // in a run is enough: a listing of the masters' folder for every data
    // set would find nothing more, and where the folder cannot be locked it
    // could take another live run's temporary file.
    if (item.remove_leftovers) {
      RemoveLeftoverTemps(fs_, item.path, SpecOf(item.kind).temp_name);
      item.leftovers_removed = true;
    }
    s = PendingFile::CreateBeside(fs_, item.path, &item.out);
    if (!s.ok()) return master_messages::CannotCreateTemp(item.path, s);
    s = item.out->Append(item.content);
    if (!s.ok()) return master_messages::CannotWriteTemp(item.path, TempName(*item.out), s);
    files->push_back(item.out.get());
  }
  return Status::Ok();
}

Status MasterCommit::Publish() {
  std::string synced_dir;
  for (Item& item : items_) {
    // Codes of a master that changed under the conversion may not fit it.
    Status s = CheckUnchanged(&item);
    if (!s.ok()) return s;
    if (!item.write) {
      item.published = true;
      continue;
    }
    if (!item.out) return Status::IoError(item.path, "書き出す準備ができていません");
    s = fs_->GetFileInfo(item.out->temp_path(), &item.written);
    if (s.ok()) s = item.out->MoveIntoPlace();
    if (!s.ok()) return master_messages::CannotReplace(item.path, TempName(*item.out), s);
    item.out.reset();
    item.written.kind = EntryKind::kFile;
    item.published = true;
    const std::string dir = ParentFolder(item.path);
    if (dir != synced_dir) {
      s = fs_->SyncDirectory(dir);
      if (!s.ok()) return s;
      synced_dir = dir;
    }
  }
  return Status::Ok();
}

void MasterCommit::Finish() {
  for (Item& item : items_) item.out.reset();  // removes a temporary file not moved
}

Status MasterStore::Audit(std::vector<Warning>* warnings) {
  bool any = false;
  for (auto& [path, m] : masters_) {
    if (!m->loaded_ && m->own_.empty()) continue;
    Status s = Refresh(m.get(), warnings);
    if (!s.ok()) {
      Drop();
      return s;
    }
    m->used_ = true;
    any = any || m->disk_bytes_.has_value();
  }
  if (!any) {
    Drop();
    return Status::Ok();
  }
  // Lines put back reach the disk now: no data set's commit follows.
  return Commit();
}

std::vector<LostCode> MasterStore::TakeLost() { return std::exchange(lost_, {}); }

std::vector<MasterStore::OwnLine> MasterStore::OwnLines() const {
  std::vector<OwnLine> lines;
  for (const auto& [path, m] : masters_) {
    for (const auto& [code, own] : m->own_) lines.push_back({m->actual_, m->kind_, code, own.name});
  }
  return lines;
}

}  // namespace ver4
