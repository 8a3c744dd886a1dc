#include "convert/run_record.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <utility>

#include "convert/hex_text.h"
#include "platform/clock.h"

namespace ver4 {

namespace {

constexpr std::string_view kHeaderMagic = "ver4conv run 1\n";
constexpr std::string_view kRecordMagic = "ver4conv run record 1\n";
constexpr std::string_view kHeaderSuffix = ".run";
constexpr std::string_view kRecordSuffix = ".rec";
constexpr std::string_view kUndoSuffix = ".undo";

uint64_t Checksum(std::string_view bytes) {
  ContentHash h;
  h.Add(bytes);
  return h.value();
}

template <typename Int>
void AppendNumber(Int value, std::string* out) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, end);
}

// Ends `text` (the magic and the body's lines) with the end line: the
// number of lines and the checksum of everything before it.
void SealText(size_t lines, std::string* text) {
  const uint64_t h = Checksum(*text);
  *text += "end ";
  AppendNumber(lines, text);
  *text += ' ';
  AppendHex64(h, text);
  *text += '\n';
}

std::string Seal(std::string_view magic, const std::string& body, size_t lines) {
  std::string out(magic);
  out += body;
  SealText(lines, &out);
  return out;
}

// The lines between the magic and the end line, when the text is whole.
bool Unseal(std::string_view text, std::string_view magic, std::vector<std::string_view>* lines) {
  lines->clear();
  if (text.size() > kMaxRunRecordBytes || text.substr(0, magic.size()) != magic) return false;
  size_t pos = magic.size();
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return false;  // cut short
    std::string_view line = text.substr(pos, end - pos);
    if (line.substr(0, 4) == "end ") {
      std::string_view rest = line.substr(4);
      size_t blank = rest.find(' ');
      if (blank == std::string_view::npos || end + 1 != text.size()) return false;
      size_t count = 0;
      uint64_t sum = 0;
      std::string_view count_text = rest.substr(0, blank);
      std::string_view sum_text = rest.substr(blank + 1);
      auto [c_end, c_ec] =
          std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
      auto [s_end, s_ec] =
          std::from_chars(sum_text.data(), sum_text.data() + sum_text.size(), sum, 16);
      if (c_ec != std::errc() || c_end != count_text.data() + count_text.size() ||
          s_ec != std::errc() || s_end != sum_text.data() + sum_text.size() ||
          sum_text.size() != 16) {
        return false;
      }
      return count == lines->size() && sum == Checksum(text.substr(0, pos));
    }
    lines->push_back(line);
    pos = end + 1;
  }
  return false;  // no end line
}

// The words of one line, separated by one blank each.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  for (;;) {
    size_t blank = line.find(' ', pos);
    words.push_back(line.substr(pos, blank == std::string_view::npos ? blank : blank - pos));
    if (blank == std::string_view::npos) return words;
    pos = blank + 1;
  }
}

template <typename Int>
bool Number(std::string_view w, Int* value, int base = 10) {
  if (w.empty()) return false;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), *value, base);
  return ec == std::errc() && end == w.data() + w.size();
}

bool PlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool KindOf(std::string_view w, MasterKind* kind) {
  int k = 0;
  if (!Number(w, &k) || k < 0 || k > 2) return false;
  *kind = static_cast<MasterKind>(k);
  return true;
}

std::string KindText(MasterKind kind) { return std::to_string(static_cast<int>(kind)); }

// A folder the store can read from the ids only: the digits of the date
// and time, a dash between, and the random part.
constexpr size_t kIdLength = 8 + 1 + 6 + 1 + 4;

// "2027-01-02 09:15:00" and 123 ms give "20270102-091500-1230": the ids
// sort as the runs began. `newest` is the newest kept id: a run that
// begins in the same millisecond, or on a clock set back within the same
// second, still sorts after it.
std::string NewRunId(const std::string& newest) {
  std::string id;
  for (char c : LocalTimeText()) {
    if (c >= '0' && c <= '9') id.push_back(c);
    if (id.size() == 8 && c == ' ') id.push_back('-');
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count() %
                  1000;
  char tail[16];  // room for any int: the compiler cannot tell these take four digits
  std::snprintf(tail, sizeof tail, "-%03d0", static_cast<int>(ms));
  id += tail;
  if (IsRunId(newest) && newest.compare(0, 15, id, 0, 15) == 0 && newest >= id) {
    int n = 0;
    for (char c : newest.substr(16)) n = n * 10 + (c >= '0' && c <= '9' ? c - '0' : 9);
    if (n < 9999) {
      std::snprintf(tail, sizeof tail, "-%04d", n + 1);
      id = id.substr(0, 15) + tail;
    }
  }
  return id;
}

}  // namespace

bool IsRunId(std::string_view id) {
  if (id.size() != kIdLength || id[8] != '-' || id[15] != '-') return false;
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 15) continue;
    const char c = id[i];
    const bool digit = c >= '0' && c <= '9';
    if (i < 15 ? !digit : !(digit || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string EncodeRunHeader(const RunHeader& h) {
  std::string body = "id " + h.id + "\n";
  body += "started " + HexText(h.started) + "\n";
  body += "root " + HexText(h.root) + "\n";
  body += "masters " + HexText(h.masters_dir) + "\n";
  if (h.ended) body += "ended " + std::to_string(h.records) + "\n";
  return Seal(kHeaderMagic, body, h.ended ? 5 : 4);
}

bool DecodeRunHeader(std::string_view text, RunHeader* h) {
  *h = RunHeader();
  std::vector<std::string_view> lines;
  if (!Unseal(text, kHeaderMagic, &lines) || (lines.size() != 4 && lines.size() != 5)) {
    return false;
  }
  std::vector<std::vector<std::string_view>> w;
  for (std::string_view line : lines) {
    w.push_back(Words(line));
    if (w.back().size() != 2) return false;
  }
  if (w[0][0] != "id" || !IsRunId(w[0][1])) return false;
  h->id = std::string(w[0][1]);
  if (lines.size() == 5) {
    if (w[4][0] != "ended" || !Number(w[4][1], &h->records)) return false;
    h->ended = true;
  }
  return w[1][0] == "started" && FromHexText(w[1][1], &h->started) && w[2][0] == "root" &&
         FromHexText(w[2][1], &h->root) && w[3][0] == "masters" &&
         FromHexText(w[3][1], &h->masters_dir);
}

// Written into one string sized for it beforehand: a record is made for
// every data set, and its saved bytes take twice their size in digits.
std::string EncodeDataSetRecord(const DataSetRecord& r) {
  constexpr size_t kLineRoom = 64;  // a line's words and numbers
  size_t room = kRecordMagic.size() + 3 * kLineRoom + 2 * r.dir.size();
  for (const WrittenFile& f : r.written) room += kLineRoom + 2 * f.name.size();
  for (const SavedFile& f : r.saved) room += kLineRoom + 2 * (f.name.size() + f.bytes.size());
  for (const InsertedLine& l : r.lines) room += kLineRoom + 2 * (l.master.size() + l.line.size());
  room += kLineRoom * r.codes.size();
  std::string out;
  out.reserve(room);
  out += kRecordMagic;
  out += "index ";
  AppendNumber(r.index, &out);
  out += "\ndir ";
  AppendHexText(r.dir, &out);
  out += '\n';
  size_t lines = 2;
  for (const WrittenFile& f : r.written) {
    out += "written ";
    AppendHexText(f.name, &out);
    out += ' ';
    AppendNumber(f.size, &out);
    // The 0 stands where a time was once written (see WrittenFile).
    out += " 0 ";
    AppendHex64(f.hash, &out);
    out += '\n';
    ++lines;
  }
  for (const SavedFile& f : r.saved) {
    out += "saved ";
    AppendHexText(f.name, &out);
    out += ' ';
    AppendNumber(f.mtime_ns, &out);
    out += ' ';
    AppendNumber(f.bytes.size(), &out);
    out += ' ';
    AppendHexText(f.bytes, &out);
    out += '\n';
    ++lines;
  }
  for (const InsertedLine& l : r.lines) {
    out += "line ";
    out += KindText(l.kind);
    out += ' ';
    AppendNumber(l.code, &out);
    out += l.line_end_added ? " 1 " : " 0 ";
    AppendHexText(l.master, &out);
    out += ' ';
    AppendHexText(l.line, &out);
    out += '\n';
    ++lines;
  }
  for (const HeldCode& c : r.codes) {
    out += "code ";
    out += KindText(c.kind);
    out += ' ';
    AppendNumber(c.code, &out);
    out += '\n';
    ++lines;
  }
  SealText(lines, &out);
  return out;
}

bool DecodeDataSetRecord(std::string_view text, DataSetRecord* r) {
  *r = DataSetRecord();
  std::vector<std::string_view> lines;
  if (!Unseal(text, kRecordMagic, &lines) || lines.size() < 2) return false;
  std::vector<std::string_view> w = Words(lines[0]);
  if (w.size() != 2 || w[0] != "index" || !Number(w[1], &r->index)) return false;
  w = Words(lines[1]);
  if (w.size() != 2 || w[0] != "dir" || !FromHexText(w[1], &r->dir) || r->dir.empty()) return false;
  for (size_t i = 2; i < lines.size(); ++i) {
    w = Words(lines[i]);
    if (w[0] == "written" && w.size() == 5) {
      WrittenFile f;
      int64_t unread_time = 0;  // any a record holds; size and hash tell a change
      if (!FromHexText(w[1], &f.name) || !PlainFileName(f.name) || !Number(w[2], &f.size) ||
          !Number(w[3], &unread_time) || w[4].size() != 16 || !Number(w[4], &f.hash, 16)) {
        return false;
      }
      r->written.push_back(std::move(f));
    } else if (w[0] == "saved" && w.size() == 5) {
      SavedFile f;
      size_t size = 0;
      if (!FromHexText(w[1], &f.name) || !PlainFileName(f.name) || !Number(w[2], &f.mtime_ns) ||
          !Number(w[3], &size) || !FromHexText(w[4], &f.bytes) || f.bytes.size() != size) {
        return false;
      }
      r->saved.push_back(std::move(f));
    } else if (w[0] == "line" && w.size() == 6) {
      InsertedLine l;
      if (!KindOf(w[1], &l.kind) || !Number(w[2], &l.code) || (w[3] != "0" && w[3] != "1") ||
          !FromHexText(w[4], &l.master) || !FromHexText(w[5], &l.line) || l.line.size() < 2 ||
          l.line.substr(l.line.size() - 2) != "\r\n") {
        return false;
      }
      l.line_end_added = w[3] == "1";
      r->lines.push_back(std::move(l));
    } else if (w[0] == "code" && w.size() == 3) {
      HeldCode c;
      if (!KindOf(w[1], &c.kind) || !Number(w[2], &c.code)) return false;
      r->codes.push_back(c);
    } else {
      return false;
    }
  }
  return true;
}

// --- The store ---------------------------------------------------------

std::string RunRecordStore::DirBesideLog(const std::string& log_path) {
  return JoinPath(ParentFolder(log_path), kFolderName);
}

std::string RunRecordStore::HeaderPath(const std::string& id) const {
  return JoinPath(dir_, id + std::string(kHeaderSuffix));
}

std::string RunRecordStore::RecordsPath(const std::string& id) const {
  return JoinPath(dir_, id + std::string(kRecordSuffix));
}

std::string RunRecordStore::UndoNotePath(const std::string& id) const {
  return JoinPath(dir_, id + std::string(kUndoSuffix));
}

namespace {

// The id and the kind of a name in the store, when it is one of its own:
// "<id>.run", "<id>.<number>.ds", "<id>.undo", or a temporary file of one
// of them.
bool OwnName(std::string_view name, std::string* id) {
  std::string_view n = name;
  if (IsTempName(n)) n.remove_prefix(kTempPrefix.size());
  if (n.size() < kIdLength + 1 || !IsRunId(n.substr(0, kIdLength)) || n[kIdLength] != '.') {
    return false;
  }
  *id = std::string(n.substr(0, kIdLength));
  return true;
}

// Reads a regular file whole; *info (when given) gets what it was when
// opened.
Status ReadWhole(FileSystem* fs, const std::string& path, std::string* bytes,
                 FileInfo* info = nullptr) {
  std::unique_ptr<ReadableFile> file;
  Status s = fs->OpenForReadNoFollow(path, &file);
  if (!s.ok()) return s;
  if (info != nullptr && !file->InfoAtOpen(info)) {
    s = fs->GetFileInfo(path, info);
    if (!s.ok()) return s;
  }
  bytes->clear();
  return ReadInChunks(file.get(), [&](std::string_view chunk) {
    if (bytes->size() + chunk.size() > kMaxRunRecordBytes) {
      return Status::Invalid(path, "記録が大きすぎます");
    }
    bytes->append(chunk);
    return Status::Ok();
  });
}

Status WriteDurably(FileSystem* fs, const std::string& dir, const std::string& path,
                    const std::string& bytes) {
  std::unique_ptr<PendingFile> file;
  Status s = PendingFile::CreateBeside(fs, path, &file);
  if (s.ok()) s = file->Append(bytes);
  if (s.ok()) s = file->Finish();
  if (s.ok()) s = file->MoveIntoPlace();
  if (s.ok()) s = fs->SyncDirectory(FolderPath(dir));
  return s;
}

}  // namespace

Status RunRecordStore::BeginRun(const std::string& root, const std::string& masters_dir,
                                std::string* id) {
  Status s = fs_->MakeDirectories(dir_);
  if (!s.ok()) return s;
  std::vector<std::string> ids;
  s = ListRuns(&ids);
  if (!s.ok()) return s;
  RunHeader h;
  h.id = NewRunId(ids.empty() ? "" : ids.front());
  if (std::find(ids.begin(), ids.end(), h.id) != ids.end()) {
    return Status::Busy(HeaderPath(h.id), "同じ時刻に始めた実行の記録があります");
  }
  h.started = LocalTimeText();
  h.root = root;
  h.masters_dir = masters_dir;
  // The records' file is made before the header that names the run, and
  // one flush of the folder makes both durable: a run with a header
  // always has its file of records.
  records_.reset();
  broken_ = Status::Ok();
  s = fs_->CreateNewWritable(RecordsPath(h.id), &records_);
  if (s.ok()) s = WriteDurably(fs_, dir_, HeaderPath(h.id), EncodeRunHeader(h));
  if (!s.ok()) {
    records_.reset();
    return s;
  }
  header_ = h;
  *id = h.id;
  return Status::Ok();
}

Status RunRecordStore::RemoveOldRuns(std::vector<std::string>* removed) {
  removed->clear();
  std::vector<std::string> ids;
  Status s = ListRuns(&ids);
  if (!s.ok() || ids.size() <= kKeptRuns) return Status::Ok();  // kept a while longer
  // The ones past the kept number go, each file of theirs (and only the
  // store's own names).
  std::vector<std::string> gone(ids.begin() + kKeptRuns, ids.end());
  std::vector<DirEntry> entries;
  s = fs_->ListDirectory(dir_, &entries);
  if (!s.ok()) return Status::Ok();  // kept a while longer
  for (const DirEntry& e : entries) {
    std::string of;
    if (e.kind != EntryKind::kFile || !OwnName(e.name, &of)) continue;
    if (std::find(gone.begin(), gone.end(), of) == gone.end()) continue;
    (void)fs_->RemoveFile(JoinPath(dir_, e.name));
  }
  *removed = std::move(gone);
  return Status::Ok();
}

Status RunRecordStore::ListRuns(std::vector<std::string>* ids) {
  ids->clear();
  std::vector<DirEntry> entries;
  Status s = fs_->ListDirectory(dir_, &entries);
  if (s.IsNotFound()) return Status::Ok();
  if (!s.ok()) return s;
  for (const DirEntry& e : entries) {
    if (e.kind != EntryKind::kFile || e.name.size() != kIdLength + kHeaderSuffix.size()) continue;
    std::string_view id = std::string_view(e.name).substr(0, kIdLength);
    if (IsRunId(id) && std::string_view(e.name).substr(kIdLength) == kHeaderSuffix) {
      ids->emplace_back(id);
    }
  }
  // The ids begin with the date and time: newest first is their reverse order.
  std::sort(ids->begin(), ids->end(), std::greater<>());
  return Status::Ok();
}

Status RunRecordStore::ReadHeader(const std::string& id, RunHeader* header) {
  const std::string path = HeaderPath(id);
  std::string bytes;
  Status s = ReadWhole(fs_, path, &bytes);
  if (!s.ok()) return s;
  if (!DecodeRunHeader(bytes, header) || header->id != id) {
    return Status::Invalid(path, "実行の記録が壊れているか、途中で切れています");
  }
  return Status::Ok();
}

Status RunRecordStore::ReadRecords(const RunHeader& header, std::vector<DataSetRecord>* out,
                                   bool* cut_short) {
  out->clear();
  if (cut_short != nullptr) *cut_short = false;
  const std::string path = RecordsPath(header.id);
  std::string bytes;
  Status s = ReadWhole(fs_, path, &bytes);
  if (!s.ok()) return s;
  // The records, each from its first line to the next record's.
  std::vector<size_t> starts;
  for (size_t at = 0; (at = bytes.find(kRecordMagic, at)) != std::string::npos; ++at) {
    if (at == 0 || bytes[at - 1] == '\n') starts.push_back(at);
  }
  const auto broken = [&] {
    return Status::Invalid(path, "データの記録が壊れているか、途中で切れています");
  };
  if (!bytes.empty() && (starts.empty() || starts[0] != 0)) return broken();
  size_t decoded = 0;  // every record appended, a data set's second one too
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    DataSetRecord r;
    if (DecodeDataSetRecord(std::string_view(bytes).substr(starts[i], end - starts[i]), &r)) {
      ++decoded;
      // A data set's record appended again after its commit says what the
      // commit did in the end: it stands in the first one's place.
      auto earlier = std::find_if(out->begin(), out->end(),
                                  [&](const DataSetRecord& o) { return o.index == r.index; });
      if (earlier != out->end()) {
        *earlier = std::move(r);
      } else {
        out->push_back(std::move(r));
      }
      continue;
    }
    // Only the last record of a run that never ended may be cut short: a
    // kill while it was appended, before its commit began, or while a
    // data set's record was appended again after its commit, when the
    // first one still stands (the index the piece begins with tells which,
    // for the warning only).
    if (i + 1 == starts.size() && !header.ended) {
      std::string_view piece = std::string_view(bytes).substr(starts[i] + kRecordMagic.size());
      uint32_t index = 0;
      const size_t line_end = piece.find('\n');
      const bool again = piece.substr(0, 6) == "index " && line_end != std::string_view::npos &&
                         Number(piece.substr(6, line_end - 6), &index) &&
                         std::any_of(out->begin(), out->end(),
                                     [&](const DataSetRecord& o) { return o.index == index; });
      if (cut_short != nullptr) *cut_short = !again;
      break;
    }
    return broken();
  }
  if (header.ended && decoded != header.records) return broken();
  return Status::Ok();
}

Status RunRecordStore::Append(const std::string& bytes, WritableFile** file) {
  if (!broken_.ok()) return broken_;
  if (records_ == nullptr)
    return Status::IoError(RecordsPath(header_.id), "記録が開かれていません");
  Status s = records_->Append(bytes);
  if (!s.ok()) {
    broken_ = s;
    return s;
  }
  ++header_.records;
  *file = records_.get();
  return Status::Ok();
}

Status RunRecordStore::EndRun(bool* kept, std::vector<std::string>* removed) {
  *kept = true;
  removed->clear();
  if (records_ == nullptr) return Status::Ok();
  Status s = records_->Sync();
  Status c = records_->Close();
  records_.reset();
  if (s.ok()) s = c;
  // A file that may end in a piece of a record is left as a killed run's.
  if (!s.ok() || !broken_.ok()) return s.ok() ? broken_ : s;
  if (header_.records == 0) {
    // A run that converted nothing has nothing to undo: kept, it would
    // push a run that has out of the kept ones, and be the newest an undo
    // without an id takes. Its two files were made by BeginRun above.
    s = fs_->RemoveFile(HeaderPath(header_.id));
    if (s.ok()) s = fs_->RemoveFile(RecordsPath(header_.id));
    if (!s.ok()) return s;
    *kept = false;
    return Status::Ok();
  }
  header_.ended = true;
  s = WriteDurably(fs_, dir_, HeaderPath(header_.id), EncodeRunHeader(header_));
  if (!s.ok()) return s;
  return RemoveOldRuns(removed);
}

// --- Writing one data set's record ------------------------------------

namespace {

class DataSetRecorder : public CommitRecord {
 public:
  DataSetRecorder(RunRecordStore* store, std::string path, DataSetRecord record)
      : store_(store), path_(std::move(path)), record_(std::move(record)) {}

  Status Prepare(FileSystem* folder, const std::string& dir, const std::vector<std::string>& doomed,
                 std::vector<SavedFile> known,
                 const std::vector<std::pair<std::string, const PendingFile*>>& outputs,
                 std::vector<WritableFile*>* flush) override {
    Status s = Gather(folder, dir, doomed, std::move(known), outputs);
    if (!s.ok()) {
      // Nothing may go without its way back.
      return Status::IoError(
          s.file(), "元に戻すための記録を作れないため、変換しませんでした（" + s.reason() + "）");
    }
    WritableFile* file = nullptr;
    s = store_->Append(EncodeDataSetRecord(record_), &file);
    if (!s.ok()) return Unwritable(s);
    flush->push_back(file);
    appended_ = true;
    return Status::Ok();
  }

  // The flush of the commit's group made the record durable; a flush that
  // failed failed the commit before this.
  Status Publish() override {
    if (!appended_) return Unwritable(Status::IoError(path_, "記録が書き出されていません"));
    return Status::Ok();
  }

  // The record again without the files the commit left: appended, not
  // flushed here (the next data set's flush or the run's end does that),
  // since one lost to a crash only makes the undo more careful.
  void Left(const std::vector<std::string>& names) override {
    if (!appended_) return;
    const size_t before = record_.saved.size();
    std::erase_if(record_.saved, [&](const SavedFile& f) {
      return std::find(names.begin(), names.end(), f.name) != names.end();
    });
    if (record_.saved.size() == before) return;
    WritableFile* file = nullptr;
    (void)store_->Append(EncodeDataSetRecord(record_), &file);
  }

 private:
  Status Unwritable(const Status& s) const {
    return Status::IoError(
        path_, "元に戻すための記録を書き出せないため、変換しませんでした（" + s.reason() + "）");
  }

  Status Gather(FileSystem* folder, const std::string& dir, const std::vector<std::string>& doomed,
                std::vector<SavedFile> known,
                const std::vector<std::pair<std::string, const PendingFile*>>& outputs) {
    for (const auto& [name, file] : outputs) {
      record_.written.push_back({name, file->size(), file->content_hash()});
    }
    // What the commit knows already is not read again: it removes those
    // files only while they stand as they were when read.
    for (SavedFile& f : known) {
      if (std::find(doomed.begin(), doomed.end(), f.name) == doomed.end()) continue;
      record_.saved.push_back(std::move(f));
    }
    // Each file is saved under the name the folder holds it by: where the
    // file system ignores letter case, a lookup of an output's name finds
    // a variant too, which is saved once, under its own name.
    // Names and kinds are all the listing is asked for: what is saved is
    // told of by its own open.
    std::vector<DirEntry> entries;
    Status listed = folder->ListDirectoryForWalk(FolderPath(dir), {}, &entries);
    if (!listed.ok()) return listed;
    for (const std::string& name : doomed) {
      if (std::any_of(record_.saved.begin(), record_.saved.end(),
                      [&](const SavedFile& f) { return f.name == name; })) {
        continue;
      }
      const auto listed_as = std::find_if(entries.begin(), entries.end(),
                                          [&](const DirEntry& e) { return e.name == name; });
      // Only regular files are removed or replaced by the commit.
      if (listed_as == entries.end() || listed_as->kind != EntryKind::kFile) continue;
      SavedFile f;
      f.name = name;
      FileInfo info;
      Status s = ReadWhole(folder, JoinPath(dir, name), &f.bytes, &info);
      if (s.IsNotFound()) continue;
      if (!s.ok()) return s;
      if (info.kind != EntryKind::kFile) continue;
      f.mtime_ns = info.mtime_ns;
      record_.saved.push_back(std::move(f));
    }
    return Status::Ok();
  }

  RunRecordStore* store_;
  std::string path_;
  DataSetRecord record_;
  bool appended_ = false;
};

}  // namespace

namespace {

class Refused : public CommitRecord {
 public:
  explicit Refused(Status why) : why_(std::move(why)) {}
  Status Prepare(FileSystem*, const std::string&, const std::vector<std::string>&,
                 std::vector<SavedFile>,
                 const std::vector<std::pair<std::string, const PendingFile*>>&,
                 std::vector<WritableFile*>*) override {
    return why_;
  }
  Status Publish() override { return why_; }

 private:
  Status why_;
};

}  // namespace

std::unique_ptr<CommitRecord> RefusedRecord(Status why) {
  return std::make_unique<Refused>(std::move(why));
}

std::unique_ptr<CommitRecord> RunRecordStore::Recorder(uint32_t index, std::string dir,
                                                       std::vector<InsertedLine> lines,
                                                       std::vector<HeldCode> codes) {
  DataSetRecord r;
  r.index = index;
  r.dir = std::move(dir);
  r.lines = std::move(lines);
  r.codes = std::move(codes);
  return std::make_unique<DataSetRecorder>(this, RecordsPath(header_.id), std::move(r));
}

}  // namespace ver4
