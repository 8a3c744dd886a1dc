#include "app/undo.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "app/converter.h"
#include "convert/commit_note.h"
#include "masters/master_format.h"
#include "platform/pending_file.h"

namespace ver4 {

namespace {

constexpr std::string_view kMarkerName = "N1A.txt";

std::string Count(size_t n) { return std::to_string(n) + " 件"; }

// What the undo's own note says of a run: the data sets it began and
// ended. Only whole lines count: a line a kill cut short was never
// followed by the work it announces.
struct UndoNote {
  std::set<uint32_t> begun;
  std::set<uint32_t> done;
  bool lines_done = false;  // the master lines were dealt with
};

Status ReadUndoNote(FileSystem* fs, const std::string& path, UndoNote* note) {
  *note = UndoNote();
  std::unique_ptr<ReadableFile> file;
  Status s = fs->OpenForReadNoFollow(path, &file);
  if (s.IsNotFound()) return Status::Ok();
  if (!s.ok()) return s;
  std::string bytes;
  s = ReadInChunks(file.get(), [&](std::string_view chunk) {
    if (bytes.size() + chunk.size() > kMaxRunRecordBytes) {
      return Status::Invalid(path, "記録が大きすぎます");
    }
    bytes.append(chunk);
    return Status::Ok();
  });
  if (!s.ok()) return s;
  size_t pos = 0;
  for (size_t end; (end = bytes.find('\n', pos)) != std::string::npos; pos = end + 1) {
    std::string_view line = std::string_view(bytes).substr(pos, end - pos);
    if (line == "lines") note->lines_done = true;
    std::set<uint32_t>* into = nullptr;
    if (line.substr(0, 6) == "begin ") {
      into = &note->begun;
      line.remove_prefix(6);
    } else if (line.substr(0, 5) == "done ") {
      into = &note->done;
      line.remove_prefix(5);
    } else {
      continue;
    }
    uint32_t n = 0;
    bool digits = !line.empty() && line.size() <= 9;
    for (char c : line) {
      if (c < '0' || c > '9') digits = false;
    }
    if (!digits) continue;
    for (char c : line) n = n * 10 + static_cast<uint32_t>(c - '0');
    into->insert(n);
  }
  return Status::Ok();
}

// Appends one line to the undo's note and has it on the disk before the
// work it announces starts.
Status NoteLine(FileSystem* fs, const std::string& path, const std::string& line) {
  std::unique_ptr<WritableFile> file;
  Status s = fs->OpenForAppend(path, &file);
  if (s.ok()) s = file->Append(line + "\n");
  if (s.ok()) s = file->Sync();
  if (file) {
    Status c = file->Close();
    if (s.ok()) s = c;
  }
  return s;
}

// True when `dir` is `root` itself or a folder below it, named by plain
// components only: a record that names a place elsewhere (a parent, a
// path of another machine's form) is never followed.
bool LiesBelow(const std::string& root, const std::string& dir) {
  if (dir == root) return true;
  std::string base = root;
  if (!base.empty() && !IsPathSeparator(base.back())) base += kPathSeparator;
  if (dir.size() <= base.size() || dir.compare(0, base.size(), base) != 0) return false;
  std::string_view rest = std::string_view(dir).substr(base.size());
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsPathSeparator(rest[i])) continue;
    std::string_view part = rest.substr(start, i - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = i + 1;
  }
  return true;
}

// The size and hash of the regular file `path` in the folder, never
// through a link.
Status HashFile(FileSystem* fs, const std::string& path, uint64_t* size, uint64_t* hash) {
  std::unique_ptr<ReadableFile> file;
  Status s = fs->OpenForReadNoFollow(path, &file);
  if (!s.ok()) return s;
  ContentHash h;
  *size = 0;
  s = ReadInChunks(file.get(), [&](std::string_view chunk) {
    h.Add(chunk);
    *size += chunk.size();
    return Status::Ok();
  });
  *hash = h.value();
  return s;
}

uint64_t HashOf(std::string_view bytes) {
  ContentHash h;
  h.Add(bytes);
  return h.value();
}

// Whether the file at `path` is a regular file of `size` bytes hashing to
// `hash`. NotFound when nothing is there.
Status HoldsBytes(FileSystem* fs, const std::string& path, uint64_t size, uint64_t hash,
                  bool* same) {
  *same = false;
  FileInfo info;
  Status s = fs->GetFileInfo(path, &info);
  if (!s.ok()) return s;
  if (info.kind != EntryKind::kFile || info.size != size) return Status::Ok();
  uint64_t got_size = 0, got_hash = 0;
  s = HashFile(fs, path, &got_size, &got_hash);
  if (!s.ok()) return s;
  *same = got_size == size && got_hash == hash;
  return Status::Ok();
}

const std::string kChanged = "変換後に変更されたため元に戻しません";

// One data set put back, or the reason it is left as it is.
class DataSetUndo {
 public:
  DataSetUndo(FileSystem* folder, const DataSetRecord& record, bool resuming)
      : fs_(folder), r_(record), dir_(record.dir), resuming_(resuming) {}

  // Every output still as the run wrote it, no removed name taken since.
  // Resuming a killed undo, what it had already done counts as well.
  Status Check() {
    // The names as the folder holds them, letter case and all: whether a
    // name is there is the listing's to say, not a lookup that may ignore
    // case and find a variant.
    std::vector<DirEntry> entries;
    Status listed = fs_->ListDirectory(FolderPath(dir_), &entries);
    if (!listed.ok()) return listed;
    auto listed_exactly = [&](const std::string& name) {
      return std::any_of(entries.begin(), entries.end(),
                         [&](const DirEntry& e) { return e.name == name; });
    };
    // A commit stopped before its N1A.txt moved never got to move the
    // outputs after it: those it did not move are missing, not deleted.
    bool marker_as_written = false;
    for (const WrittenFile& w : r_.written) {
      if (w.name != kMarkerName) continue;
      bool same = false;
      marker_as_written = listed_exactly(w.name) &&
                          HoldsBytes(fs_, JoinPath(dir_, w.name), w.size, w.hash, &same).ok() &&
                          same;
    }
    for (const WrittenFile& w : r_.written) {
      const std::string path = JoinPath(dir_, w.name);
      bool same = false;
      Status s = listed_exactly(w.name) ? HoldsBytes(fs_, path, w.size, w.hash, &same)
                                        : Status::NotFound(path, "");
      if (s.ok() && same) continue;
      if (!marker_as_written && s.IsNotFound()) continue;
      if (!marker_as_written && w.name != kMarkerName && Saved(w.name) != nullptr && s.ok()) {
        // Not moved over the older file, which still stands.
        bool old = false;
        const SavedFile* f = Saved(w.name);
        if (HoldsBytes(fs_, path, f->bytes.size(), HashOf(f->bytes), &old).ok() && old) continue;
      }
      if (resuming_) {
        // Removed, or given its older bytes back, by the undo that was killed.
        if (s.IsNotFound() && Saved(w.name) == nullptr) continue;
        if (const SavedFile* f = Saved(w.name); f != nullptr && s.ok()) {
          bool old = false;
          if (HoldsBytes(fs_, path, f->bytes.size(), HashOf(f->bytes), &old).ok() && old) continue;
        }
      }
      if (!s.ok() && !s.IsNotFound()) return s;
      return Status::IoError(path,
                             s.IsNotFound() ? "変換後に削除されたため元に戻しません" : kChanged);
    }
    for (const SavedFile& f : r_.saved) {
      // An output's own name is taken back by putting the older file over it.
      if (Written(f.name)) continue;
      const bool exact = listed_exactly(f.name);
      const std::string path = JoinPath(dir_, f.name);
      FileInfo info;
      Status s = fs_->GetFileInfo(path, &info);
      if (s.IsNotFound()) continue;
      if (!s.ok()) return s;
      if (exact && info.kind == EntryKind::kFile && StandsAsSaved(f, path, info)) continue;
      // Where the file system ignores letter case, an output whose name
      // differs from it only in case answers for it; it goes first.
      if (!exact && info.kind == EntryKind::kFile && WrittenIgnoringCase(f.name)) continue;
      return Status::IoError(path,
                             "変換で削除したファイルの名前が、その後に作られたファイルで使われて"
                             "いるため元に戻しません");
    }
    return Status::Ok();
  }

  // Removes the run's outputs (N1A.txt last, so that the data set reads as
  // converted until the end), then puts every saved file back with its
  // bytes, name and time, and removes a commit note the run left.
  Status PutBack(std::vector<Warning>* warnings) {
    if (resuming_) {
      // What a killed undo was writing: the temporary files of the names
      // it puts back, in the exact form PendingFile gives them.
      std::vector<DirEntry> entries;
      if (fs_->ListDirectory(FolderPath(dir_), &entries).ok()) {
        for (const DirEntry& e : entries) {
          if (e.kind != EntryKind::kFile) continue;
          for (const SavedFile& f : r_.saved) {
            if (!IsTempNameOf(e.name, f.name)) continue;
            (void)fs_->RemoveFile(JoinPath(dir_, e.name));
            break;
          }
        }
      }
    }
    std::vector<const WrittenFile*> outputs;
    for (const WrittenFile& w : r_.written) outputs.push_back(&w);
    std::stable_partition(outputs.begin(), outputs.end(),
                          [](const WrittenFile* w) { return w->name != kMarkerName; });
    for (const WrittenFile* w : outputs) {
      if (Saved(w->name) != nullptr) continue;  // the older file goes over it below
      Status s = fs_->RemoveFile(JoinPath(dir_, w->name));
      if (!s.ok() && !s.IsNotFound()) return s;
    }
    std::vector<std::unique_ptr<PendingFile>> pending;
    std::vector<PendingFile*> files;
    for (const SavedFile& f : r_.saved) {
      const std::string path = JoinPath(dir_, f.name);
      FileInfo info;
      Status s = fs_->GetFileInfo(path, &info);
      if (s.ok() && info.kind == EntryKind::kFile && StandsAsSaved(f, path, info)) continue;
      std::unique_ptr<PendingFile> file;
      s = PendingFile::CreateBeside(fs_, path, &file);
      if (s.ok()) s = file->Append(f.bytes);
      if (!s.ok()) return s;
      Status t = file->SetModificationTime(f.mtime_ns);
      if (!t.ok() && !t.IsUnsupported()) {
        warnings->push_back({path, "元の更新日時に戻せませんでした（" + t.reason() + "）"});
      }
      files.push_back(file.get());
      pending.push_back(std::move(file));
    }
    Status s = PendingFile::FinishAll(fs_, files);
    if (!s.ok()) return s;
    for (auto& file : pending) {
      s = file->MoveIntoPlace();
      if (!s.ok()) return s;
    }
    // A run killed among its deletions left its note; the data set it
    // speaks for is put back, so the note is a leftover of this data set.
    const std::string note = JoinPath(dir_, kCommitNoteName);
    std::unique_ptr<ReadableFile> in;
    if (fs_->OpenForReadNoFollow(note, &in).ok()) {
      std::string bytes;
      CommitNote decoded;
      Status r = ReadInChunks(in.get(), [&](std::string_view chunk) {
        if (bytes.size() + chunk.size() > kMaxCommitNoteBytes) {
          return Status::Invalid(note, "too large");
        }
        bytes.append(chunk);
        return Status::Ok();
      });
      in.reset();
      if (r.ok() && DecodeCommitNote(bytes, &decoded)) (void)fs_->RemoveFile(note);
    }
    return fs_->SyncDirectory(FolderPath(dir_));
  }

 private:
  const SavedFile* Saved(const std::string& name) const {
    for (const SavedFile& f : r_.saved) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
  bool Written(const std::string& name) const {
    return std::any_of(r_.written.begin(), r_.written.end(),
                       [&](const WrittenFile& w) { return w.name == name; });
  }
  bool WrittenIgnoringCase(const std::string& name) const {
    return std::any_of(r_.written.begin(), r_.written.end(),
                       [&](const WrittenFile& w) { return EqualsIgnoreAsciiCase(w.name, name); });
  }
  // The saved file stands in its place: the commit never got to remove it
  // (a run killed before its deletions), or a killed undo put it back.
  bool StandsAsSaved(const SavedFile& f, const std::string& path, const FileInfo& info) {
    if (info.size != f.bytes.size()) return false;
    if (info.mtime_ns == f.mtime_ns) {
      uint64_t size = 0, hash = 0;
      return HashFile(fs_, path, &size, &hash).ok() && hash == HashOf(f.bytes);
    }
    return false;
  }

  FileSystem* fs_;
  const DataSetRecord& r_;
  const std::string& dir_;
  bool resuming_;
};

// Takes the lines out of one master's bytes; a line is taken only where
// it stands whole at the start of a line.
bool TakeOut(std::string* bytes, const InsertedLine& line) {
  size_t at = 0;
  for (;;) {
    at = bytes->find(line.line, at);
    if (at == std::string::npos) return false;
    if (at == 0 || (*bytes)[at - 1] == '\n' || (*bytes)[at - 1] == '\r') break;
    ++at;
  }
  const bool last = at + line.line.size() == bytes->size();
  bytes->erase(at, line.line.size());
  // The line end that the insertion gave the last line goes with it.
  if (last && line.line_end_added && bytes->size() >= 2 &&
      bytes->compare(bytes->size() - 2, 2, "\r\n") == 0) {
    bytes->erase(bytes->size() - 2);
  }
  return true;
}

std::string WordOf(const InsertedLine& l) {
  std::vector<MasterRecord> parsed;
  if (!ParseMaster(l.line, l.master, &parsed).ok() || parsed.size() != 1) return "";
  return parsed[0].entry.name;
}

}  // namespace

UndoReport UndoRun(FileSystem* fs, const std::string& record_dir, std::string run_id,
                   const std::string& old_pat_dir, const UndoOptions& options) {
  UndoReport report;
  report.dry_run = options.dry_run;
  auto finish = [&]() {
    if (!report.error.ok()) {
      report.text = report.error.ToString();
      return report;
    }
    std::string text;
    if (report.left > 0) {
      text = (options.dry_run ? "元に戻せないデータがあります。（"
                              : "元に戻せなかったデータがあります。（") +
             Count(report.left) + "）";
    } else if (report.put_back == 0 && report.already > 0) {
      text = "この実行はすでに元に戻しています。";
    } else {
      text = options.dry_run ? "すべてのデータを元に戻せます。（" + Count(report.put_back) + "）"
                             : "すべてのデータを元に戻しました。（" + Count(report.put_back) + "）";
    }
    const size_t stayed = std::count_if(report.lines.begin(), report.lines.end(),
                                        [](const UndoLine& l) { return !l.taken_out; });
    if (stayed > 0) text += "　マスタに残した語があります。（" + Count(stayed) + "）";
    if (options.dry_run) text += "　試行のため、何も変更していません。";
    report.text = text;
    return report;
  };
  if (record_dir.empty()) {
    report.error = Status::NotFound("", "実行の記録の場所がありません");
    return finish();
  }
  RunRecordStore store(fs, record_dir);
  if (run_id.empty()) {
    std::vector<std::string> ids;
    Status s = store.ListRuns(&ids);
    if (!s.ok()) {
      report.error = s;
      return finish();
    }
    if (ids.empty()) {
      report.error = Status::NotFound(record_dir, "元に戻せる実行の記録がありません");
      return finish();
    }
    run_id = ids.front();
  }
  report.run_id = run_id;
  if (!IsRunId(run_id)) {
    report.error = Status::Invalid(
        run_id, "実行 ID の形が正しくありません（ver4conv --runs で確かめてください）");
    return finish();
  }
  RunHeader header;
  Status s = store.ReadHeader(run_id, &header);
  if (s.IsNotFound()) {
    report.error = Status::NotFound(store.HeaderPath(run_id), "この実行の記録はありません");
    return finish();
  }
  std::vector<DataSetRecord> records;
  bool cut_short = false;
  if (s.ok()) s = store.ReadRecords(header, &records, &cut_short);
  if (!s.ok()) {
    report.error = Status::Invalid(s.file(), s.reason() + "。何も元に戻していません");
    return finish();
  }
  // The lock that a run takes: no run converts, and no other undo puts
  // back, while this one works.
  std::unique_ptr<FileLock> lock;
  if (!options.dry_run && !old_pat_dir.empty()) {
    const std::string path = old_pat_dir + kMastersLockName;
    s = fs->TryLock(path, LockFileKind::kShared, &lock);
    if (s.IsBusy()) {
      report.error =
          Status::Busy(ParentFolder(path), "ほかの変換がこのマスタのフォルダを使っています");
      return finish();
    }
    if (!s.ok() && !s.IsNotFound() && !s.IsUnsupported()) {
      report.error = Status::IoError(
          s.file(), "マスタのフォルダのロックファイルを使えないため、元に戻しませんでした（" +
                        s.reason() + "）");
      return finish();
    }
  }
  const std::string note_path = store.UndoNotePath(run_id);
  UndoNote note;
  s = ReadUndoNote(fs, note_path, &note);
  if (!s.ok()) {
    report.error = s;
    return finish();
  }

  std::set<uint32_t> done = note.done;  // put back, by this undo or an earlier one
  size_t number = 0;
  if (cut_short) {
    report.warnings.push_back(
        {store.RecordsPath(run_id),
         "最後のデータの記録が途中で切れています（変換が止められたときのものです）。"
         "そのデータは変換されていないため、元に戻すものはありません"});
  }
  for (const DataSetRecord& r : records) {
    const uint32_t index = r.index;
    ++number;
    if (options.progress) options.progress(number, records.size(), r.dir);
    UndoDataSet& out = report.data_sets.emplace_back();
    out.dir = r.dir;
    if (note.done.count(index) > 0) {
      out.already = true;
      ++report.already;
      continue;
    }
    auto leave = [&](Status why) {
      out.reason = std::move(why);
      ++report.left;
    };
    if (!LiesBelow(header.root, r.dir)) {
      leave(Status::Invalid(DisplayPath(r.dir), "記録のフォルダが変換したフォルダ（" + header.root +
                                                    "）の下にないため、元に戻しません"));
      continue;
    }
    std::unique_ptr<FileSystem> folder;
    s = fs->OpenFolder(header.root, r.dir, &folder);
    if (!s.ok()) {
      leave(Status::IoError(DisplayPath(r.dir),
                            "フォルダを開けないため元に戻しません（" + s.reason() + "）"));
      continue;
    }
    DataSetUndo undo(folder.get(), r, note.begun.count(index) > 0);
    s = undo.Check();
    if (!s.ok()) {
      leave(s);
      continue;
    }
    if (options.dry_run) {
      out.put_back = true;
      ++report.put_back;
      done.insert(index);
      continue;
    }
    s = NoteLine(fs, note_path, "begin " + std::to_string(index));
    if (!s.ok()) {
      leave(Status::IoError(
          s.file(), "元に戻す記録を書き出せないため、元に戻しません（" + s.reason() + "）"));
      continue;
    }
    s = undo.PutBack(&out.warnings);
    if (s.ok()) s = NoteLine(fs, note_path, "done " + std::to_string(index));
    if (!s.ok()) {
      // Begun: running the undo again finishes it.
      leave(Status::IoError(s.file(), "元に戻している途中で失敗しました（" + s.reason() +
                                          "）。もう一度元に戻すと続きから行います"));
      continue;
    }
    out.put_back = true;
    ++report.put_back;
    done.insert(index);
  }

  // The master lines: taken out only where nothing kept still holds their
  // codes. An undo that dealt with them once has nothing more to do there.
  if (note.lines_done) return finish();
  std::vector<std::string> later;
  {
    std::vector<std::string> ids;
    if (store.ListRuns(&ids).ok()) {
      for (const std::string& id : ids) {
        if (id > run_id) later.push_back(id);
      }
    }
  }
  std::set<std::pair<int, long long>> held_later;
  bool later_unknown = false;
  for (const std::string& id : later) {
    RunHeader their_header;
    std::vector<DataSetRecord> theirs;
    UndoNote their_note;
    if (!store.ReadHeader(id, &their_header).ok() ||
        !store.ReadRecords(their_header, &theirs).ok() ||
        !ReadUndoNote(fs, store.UndoNotePath(id), &their_note).ok()) {
      later_unknown = true;  // what it holds cannot be told: it may hold anything
      continue;
    }
    for (const DataSetRecord& r : theirs) {
      if (their_note.done.count(r.index) > 0) continue;
      for (const HeldCode& c : r.codes) held_later.insert({static_cast<int>(c.kind), c.code});
    }
  }
  // By master file, the lines to take out.
  std::map<std::string, std::vector<std::pair<const InsertedLine*, size_t>>> by_master;
  for (const DataSetRecord& r : records) {
    for (const InsertedLine& l : r.lines) {
      UndoLine& u = report.lines.emplace_back();
      u.master = l.master;
      u.code = CodeText(l.kind, l.code);
      u.word = WordOf(l);
      const HeldCode code{l.kind, l.code};
      const bool holders_back =
          std::all_of(records.begin(), records.end(), [&](const DataSetRecord& other) {
            return done.count(other.index) > 0 ||
                   std::find(other.codes.begin(), other.codes.end(), code) == other.codes.end();
          });
      const std::string expected = old_pat_dir + SpecOf(l.kind).name;
      std::string dir_then, name_then;
      SplitPath(l.master, &dir_then, &name_then);
      // The masters the run wrote into, and no file of another folder or
      // name that a record may claim.
      if (old_pat_dir.empty() || header.masters_dir != fs->AbsolutePath(ParentFolder(expected)) ||
          fs->AbsolutePath(FolderPath(dir_then)) != header.masters_dir ||
          !EqualsIgnoreAsciiCase(name_then, SpecOf(l.kind).name)) {
        u.why = "マスタのフォルダが変換したときと違うため、この行は残しました";
      } else if (!holders_back) {
        u.why = "このコードを使うデータを元に戻していないため、この行は残しました";
      } else if (later_unknown || held_later.count({static_cast<int>(l.kind), l.code}) > 0) {
        u.why = "後の実行で変換したデータがこのコードを使っているため、この行は残しました";
      } else {
        by_master[expected].push_back({&l, report.lines.size() - 1});
      }
    }
  }
  for (auto& [expected, lines] : by_master) {
    std::string path;
    s = fs->ResolveName(expected, &path);
    FileInfo info;
    if (s.ok()) s = fs->GetFileInfo(path, &info);
    if (s.ok() && info.kind != EntryKind::kFile) {
      s = Status::IoError(path, "マスタがファイルではありません");
    }
    std::string bytes;
    if (s.ok()) {
      std::unique_ptr<ReadableFile> in;
      s = fs->OpenForReadNoFollow(path, &in);
      if (s.ok()) {
        s = ReadInChunks(in.get(), [&](std::string_view chunk) {
          bytes.append(chunk);
          return Status::Ok();
        });
      }
    }
    if (!s.ok()) {
      for (auto& [line, at] : lines) {
        report.lines[at].why = "マスタを読めないため、この行は残しました（" + s.reason() + "）";
      }
      continue;
    }
    // The lines later in the file first, so that a line end the first
    // insertion added is found at the end.
    std::sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
      return bytes.rfind(a.first->line) > bytes.rfind(b.first->line);
    });
    bool any = false;
    for (auto& [line, at] : lines) {
      if (TakeOut(&bytes, *line)) {
        report.lines[at].taken_out = true;
        any = true;
      } else {
        report.lines[at].why =
            "マスタの行が書いたときと違う（またはもうない）ため、そのままにしました";
      }
    }
    if (!any || options.dry_run) continue;
    std::unique_ptr<PendingFile> file;
    s = PendingFile::CreateBeside(fs, path, &file, TempUse::kStandalone);
    if (s.ok()) s = file->Append(bytes);
    if (s.ok()) s = file->Finish();
    if (s.ok()) s = file->MoveIntoPlace();
    if (s.ok()) s = fs->SyncDirectory(FolderPath(ParentFolder(path)));
    if (!s.ok()) {
      for (auto& [line, at] : lines) {
        if (!report.lines[at].taken_out) continue;
        report.lines[at].taken_out = false;
        report.lines[at].why = "マスタを書き出せないため、この行は残しました（" + s.reason() + "）";
      }
    }
  }
  // Once every data set is back, the lines are settled for good: what
  // stayed stays, and a second undo leaves the masters alone.
  if (!options.dry_run && report.left == 0) (void)NoteLine(fs, note_path, "lines");
  return finish();
}

int UndoExitCode(const UndoReport& report) {
  if (!report.error.ok()) return 2;
  return report.left > 0 ? 1 : 0;
}

Status ListKeptRuns(FileSystem* fs, const std::string& record_dir, std::vector<KeptRun>* runs) {
  runs->clear();
  RunRecordStore store(fs, record_dir);
  std::vector<std::string> ids;
  Status s = store.ListRuns(&ids);
  if (!s.ok()) return s;
  for (const std::string& id : ids) {
    KeptRun& run = runs->emplace_back();
    run.id = id;
    run.problem = store.ReadHeader(id, &run.header);
    std::vector<DataSetRecord> records;
    if (run.problem.ok()) run.problem = store.ReadRecords(run.header, &records);
    UndoNote note;
    if (run.problem.ok()) run.problem = ReadUndoNote(fs, store.UndoNotePath(id), &note);
    run.data_sets = records.size();
    for (const DataSetRecord& r : records) run.undone += note.done.count(r.index);
  }
  return Status::Ok();
}

}  // namespace ver4
