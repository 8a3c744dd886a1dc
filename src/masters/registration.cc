#include "masters/registration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "masters/master_file.h"
#include "masters/word_index.h"
#include "platform/pending_file.h"
#include "records/fields.h"
#include "records/sjis.h"
#include "records/text_reader.h"

namespace ver4 {
namespace {

// Shift-JIS words the registration looks for.
constexpr std::string_view kKon = "\x8d\xac";        // 混
constexpr std::string_view kJiri = "\x82\xb6\x82\xe8";  // じり
constexpr std::string_view kRi = "\x82\xe8";         // り
constexpr std::string_view kShitsu = "\x8e\xbf";     // 質
constexpr std::string_view kOpenParen = "\x81\x69";  // （

constexpr size_t kNameBytes = 20;
constexpr std::string_view kLineTail = ",    ,    ,    ,    ";
constexpr size_t npos = std::string_view::npos;

struct MasterParams {
  const char* name;
  const char* temp_name;  // the fixed temporary name of earlier releases
  int threshold;   // new entries go before the first line at or above it
  int first_code;  // of the band new entries are given
  int width;       // digits of a code
  bool leading_blank;
  const char* default_code;
};

const MasterParams& Params(MasterKind kind) {
  static constexpr MasterParams kMajiri = {"MAJIRI.TXT", "MAJIRI.TMP", 400, 200, 3, true, "000"};
  static constexpr MasterParams kShitu = {"SHITU.TXT", "SHITU.TMP", 400, 200, 3, true, "000"};
  static constexpr MasterParams kKishitu = {"KISHITU.TXT", "KISHITU.TMP", 4000, 2000, 4, false,
                                            "0000"};
  switch (kind) {
    case MasterKind::kMajiri:
      return kMajiri;
    case MasterKind::kShitu:
      return kShitu;
    case MasterKind::kKishitu:
      break;
  }
  return kKishitu;
}

// True when text starts (after blanks, tabs and line feeds, and a sign) with
// a number that NumericValue would read; false for a blank line or an end
// mark, whose value 0 is no code.
bool HasNumber(std::string_view text) {
  size_t i = 0;
  auto peek = [&]() -> char {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    return i < text.size() ? text[i] : '\0';
  };
  char c = peek();
  if (c == '+' || c == '-') {
    ++i;
    c = peek();
  }
  if (c >= '0' && c <= '9') return true;
  if (c != '.') return false;
  ++i;
  c = peek();
  return c >= '0' && c <= '9';
}

// The temporary file's name without its folder, for messages.
std::string TempName(const PendingFile& file) {
  std::string dir, name;
  SplitPath(file.temp_path(), &dir, &name);
  return name;
}

// A comma, a double quote or a control character would split or end the
// name field for every later reader of the master.
bool BreaksFields(std::string_view word) {
  for (char ch : word) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7f || b == ',' || b == '"') return true;
  }
  return false;
}

// The word for a UTF-8 message. Data text stays in its Shift-JIS bytes, so a
// word that is not plain ASCII is shown by those bytes in hexadecimal.
std::string DescribeWord(std::string_view word) {
  bool ascii = true;
  for (char ch : word) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b > 0x7e) ascii = false;
  }
  if (ascii) return "「" + std::string(word) + "」";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "（Shift-JIS:";
  for (char ch : word) {
    unsigned char b = static_cast<unsigned char>(ch);
    out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  out += "）";
  return out;
}

// Rest without the `len` bytes at `at`.
std::string CutOut(const std::string& rest, size_t at, size_t len) {
  return rest.substr(0, at) + rest.substr(at + len);
}

// Length of the mixture ending right after a key: "じり", "り" or none.
size_t MixtureTail(std::string_view after) {
  if (after.substr(0, kJiri.size()) == kJiri) return kJiri.size();
  if (after.substr(0, kRi.size()) == kRi) return kRi.size();
  return npos;
}

// A base entry's name up to its first "（".
std::string_view BaseName(std::string_view name) {
  size_t at = sjis::Find(name, kOpenParen);
  return at == npos ? name : name.substr(0, at);
}

// Only base entries of codes 5000 to 5499 are names a soil text is matched
// against; the band the registration fills is not.
bool InBaseBand(const MasterEntry& e) { return e.value > 4999 && e.value < 5500; }


// The 1-based number of the line that holds byte `offset` of `bytes`.
size_t LineNumberAt(std::string_view bytes, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

bool EndsWithLineEnd(std::string_view bytes) {
  return !bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n');
}

// One record of a master as the readers read it, and where it lies.
struct ParsedRecord {
  MasterEntry entry;
  size_t start = 0;             // byte offset where its first field begins
  bool ended_at_comma = false;  // field 6 ended at a comma: its line has more fields
  bool crossed_line = false;    // fields 1 to 5 ran over a line end: too few fields
};

// Reads `bytes` as records of six fields to the very end, as every reader
// of the masters reads them. A record that the end cuts short means the
// file is damaged (its fields would be read out of step): the error names
// the first line whose number of fields is not six.
Status ParseRecords(std::string_view bytes, const std::string& path,
                    std::vector<ParsedRecord>* records) {
  records->clear();
  TextReader in;
  in.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), path);
  MasterFields fields;
  while (in.remaining() > 0) {
    ParsedRecord r;
    r.start = static_cast<size_t>(in.position() - 1);
    int read = 0;
    for (int i = 1; i <= kMasterFields; ++i) {
      if (!in.ReadField(&fields[i])) continue;
      ++read;
      const size_t at = static_cast<size_t>(in.position() - 1);
      const bool comma = at > 0 && bytes[at - 1] == ',';
      if (i < kMasterFields && !comma && in.remaining() > 0) r.crossed_line = true;
      if (i == kMasterFields) r.ended_at_comma = comma;
    }
    if (read < kMasterFields) {
      const size_t number = records->size() + 1;
      for (const ParsedRecord& p : *records) {
        if (p.ended_at_comma) {
          return Status::Invalid(path, std::to_string(LineNumberAt(bytes, p.start)) +
                                           " 行目の項目が多すぎます（6 項目が必要です）。"
                                           "以降のレコードが読めなくなるため、土質名マスタを使えません。この行を確かめてください");
        }
        if (p.crossed_line) {
          return Status::Invalid(path, std::to_string(LineNumberAt(bytes, p.start)) +
                                           " 行目の項目が足りません（6 項目が必要です）。"
                                           "以降のレコードが読めなくなるため、土質名マスタを使えません。この行を確かめてください");
        }
      }
      records->clear();
      return Status::Invalid(path, std::to_string(number) +
                                       " 件目のレコードが途中で終わっています（6 項目が必要です）。"
                                       "土質名マスタを確かめてください");
    }
    r.entry = {fields[1], fields[2], NumericValue(fields[1])};
    records->push_back(std::move(r));
  }
  return Status::Ok();
}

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

}  // namespace

struct SoilNameRegistry::Master {
  MasterKind kind;
  std::string path;    // OldPatDir joined to the name
  std::string actual;  // the existing file, whatever its letter case
  bool loaded = false;
  FileInfo disk;         // the file as it was when read or written
  // The file's time was too close to the moment it was read for a change
  // made within the same tick of the file system's clock to show in it:
  // the next comparison reads the bytes.
  bool racy = false;
  bool checked = false;  // compared with the disk since the last commit
  std::string bytes;     // the file as last read or written
  std::vector<MasterEntry> entries;
  std::vector<uint64_t> ranks;  // of entries, in file order

  // Lookups: MAJIRI keys (names through "混"), SHITU names, KISHITU base
  // names of the band 5000 to 5499 that hold "質", and those base names
  // whole.
  WordIndex words;
  std::unordered_map<std::string, uint32_t> base_names;

  // Where new lines go: before the first line at or above the threshold
  // (at the end when there is none), after the code `last`.
  size_t point = 0;
  uint64_t records_before_point = 0;
  bool have_last = false;
  double last = 0;
  bool needs_line_end = false;  // the file's last line has no line end
  // Ok when a line can go in at `point` leaving every other record as it
  // reads now; else why the master takes no new line.
  Status insertable;
  uint64_t inserted = 0;  // lines inserted since loaded, for their ranks
  // The record that ends at `point` (if any) and where it starts: reading
  // from there over the new lines is all that can read differently after
  // an insertion, since the records after `point` start afresh.
  bool has_before = false;
  MasterEntry before;
  size_t before_start = 0;

  // Of the data set being converted.
  std::string pending;  // the new lines, in order
  size_t pending_entries = 0;     // their number: the last ones of `entries`
  size_t last_pending_start = 0;  // where the last of them starts in `pending`
  std::string content;  // the file being written
  std::unique_ptr<PendingFile> out;
  FileInfo written;  // the temporary file once flushed

  void IndexEntry(uint32_t i) {
    const MasterEntry& e = entries[i];
    switch (kind) {
      case MasterKind::kMajiri: {
        size_t kon = sjis::Find(e.name, kKon);
        if (kon != npos) words.Add(std::string_view(e.name).substr(0, kon + kKon.size()), ranks[i], i);
        break;
      }
      case MasterKind::kShitu:
        // An entry without a name would match every text; it is never found.
        words.Add(e.name, ranks[i], i);
        break;
      case MasterKind::kKishitu:
        if (!InBaseBand(e)) break;
        std::string_view base = BaseName(e.name);
        base_names.emplace(std::string(base), i);  // the first in file order stays
        if (sjis::Find(base, kShitsu) != npos) words.Add(base, ranks[i], i);
        break;
    }
  }

  // Makes `b` the master: its entries, its lookups and its insertion point.
  Status Load(std::string b) {
    loaded = false;
    bytes = std::move(b);
    entries.clear();
    ranks.clear();
    words = WordIndex();
    base_names.clear();
    pending.clear();
    inserted = 0;
    std::vector<ParsedRecord> records;
    Status s = ParseRecords(bytes, actual, &records);
    if (!s.ok()) return s;
    entries.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      entries.push_back(std::move(records[i].entry));
      ranks.push_back(LoadedRank(i));
      IndexEntry(static_cast<uint32_t>(i));
    }
    FindInsertionPoint(records);
    loaded = true;
    return Status::Ok();
  }

  // The insertion's line scan: the value of a line is the numeric value of
  // its first four characters.
  void FindInsertionPoint(const std::vector<ParsedRecord>& records) {
    const MasterParams& p = Params(kind);
    TextReader in;
    in.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), actual);
    have_last = false;
    last = 0;
    point = bytes.size();
    std::string line;
    for (;;) {
      const size_t start = static_cast<size_t>(in.position() - 1);
      if (!in.ReadLine(&line)) break;
      std::string_view head(line);
      head = head.substr(0, sjis::ByteOffsetOfChar(head, 4));
      double value = NumericValue(head);
      if (value >= p.threshold) {
        point = start;
        break;
      }
      // A line without a code (a blank line) does not restart the count.
      if (HasNumber(head)) {
        have_last = true;
        last = value;
      }
    }
    auto at = std::lower_bound(records.begin(), records.end(), point,
                               [](const ParsedRecord& r, size_t off) { return r.start < off; });
    records_before_point = static_cast<uint64_t>(at - records.begin());
    has_before = at != records.begin();
    before = has_before ? entries[records_before_point - 1] : MasterEntry{};
    before_start = has_before ? (at - 1)->start : 0;
    needs_line_end = point == bytes.size() && !bytes.empty() && !EndsWithLineEnd(bytes);
    insertable = Status::Ok();
    if (point < bytes.size() && (at == records.end() || at->start != point)) {
      // The line the new one would stand before is not where a record
      // starts: the records around it would be read out of step.
      insertable = Status::Invalid(
          actual, std::to_string(LineNumberAt(bytes, point)) +
                      " 行目の前に語を追加すると、前後のレコードの項目がずれて土質名マスタが読めなくなるため、追加できません。"
                      "項目が 6 つでない行がないか確かめてください");
    } else if (needs_line_end) {
      // The last line gains a line end: it must read as it did.
      std::string trial = bytes + "\r\n";
      std::vector<ParsedRecord> again;
      bool same = ParseRecords(trial, actual, &again).ok() && again.size() == entries.size();
      for (size_t i = 0; same && i < again.size(); ++i) {
        same = again[i].entry.code == entries[i].code && again[i].entry.name == entries[i].name;
      }
      if (!same) {
        insertable = Status::Invalid(
            actual, std::to_string(LineNumberAt(bytes, bytes.size())) +
                        " 行目（最後の行）に改行がなく、語を追加すると最後のレコードの項目が変わってしまうため、追加できません。"
                        "最後の行を確かめてください");
      }
    }
  }
};

SoilNameRegistry::SoilNameRegistry(FileSystem* fs) : fs_(fs) {}
SoilNameRegistry::~SoilNameRegistry() = default;

Status SoilNameRegistry::GetMaster(const std::string& old_pat_dir, MasterKind kind,
                                   Master** out) {
  const MasterParams& p = Params(kind);
  std::string path = old_pat_dir + p.name;
  std::unique_ptr<Master>& slot = masters_[path];
  if (!slot) {
    slot = std::make_unique<Master>();
    slot->kind = kind;
    slot->path = path;
  }
  // Compared with the disk once per data set: its codes come from one
  // reading of each master, checked again before they are committed.
  if (!slot->checked || !slot->loaded) {
    Status s = Refresh(slot.get());
    if (!s.ok()) return s;
    slot->checked = true;
  }
  *out = slot.get();
  return Status::Ok();
}

Status SoilNameRegistry::Refresh(Master* m) {
  Status s;
  if (m->actual.empty()) {
    s = ResolveMaster(fs_, m->path, &m->actual);
    if (!s.ok()) return s;
  }
  FileInfo info;
  s = fs_->GetFileInfo(m->actual, &info);
  if (s.IsNotFound()) {
    // Renamed since it was found: look for it again.
    m->actual.clear();
    s = ResolveMaster(fs_, m->path, &m->actual);
    if (!s.ok()) return s;
    s = fs_->GetFileInfo(m->actual, &info);
  }
  if (s.IsNotFound()) return Status::NotFound(m->actual, "土質名マスタのファイルが見つかりません");
  if (!s.ok()) return Status::IoError(m->actual, "土質名マスタを読めません: " + s.reason());
  if (info.kind == EntryKind::kLink) {
    // Replacing it would cut the link, and writing through it would write
    // wherever it points.
    return Status::Invalid(m->actual,
                           "土質名マスタがシンボリックリンクのため使えません（置き換えるとリンクが切れます）。"
                           "リンク先のファイルそのものを旧バージョンのフォルダに置いてください");
  }
  if (info.kind != EntryKind::kFile) {
    return Status::Invalid(m->actual, "土質名マスタが通常のファイルではありません");
  }
  if (m->loaded && !m->racy && info.SameAs(m->disk)) return Status::Ok();
  // `info` is taken before the file is read, so a change made while it is
  // read shows at the next comparison.
  std::string bytes;
  s = ReadWholeFile(fs_, m->actual, &bytes);
  if (s.IsNotFound()) return Status::NotFound(m->actual, "土質名マスタのファイルが見つかりません");
  if (!s.ok()) return Status::IoError(m->actual, "土質名マスタを読めません: " + s.reason());
  m->disk = info;
  m->racy = IsRacy(info);
  if (m->loaded && bytes == m->bytes) return Status::Ok();
  return m->Load(std::move(bytes));
}

Status SoilNameRegistry::CheckUnchanged(Master* m) {
  FileInfo info;
  Status s = fs_->GetFileInfo(m->actual, &info);
  bool same = s.ok() && info.SameAs(m->disk);
  if (s.ok() && (!info.has_identity || (same && m->racy))) {
    // Nothing cheaper tells: the bytes do.
    std::string bytes;
    same = ReadWholeFile(fs_, m->actual, &bytes).ok() && bytes == m->bytes;
  }
  if (same) return Status::Ok();
  m->loaded = false;  // read again at the next use
  return Status::IoError(m->actual,
                         "変換中に土質名マスタがほかのプログラムによって変更されました。"
                         "このデータは変換せず、次回の実行で変換し直します");
}

Status SoilNameRegistry::InsertMasterEntry(Master* m, std::string_view word, std::string* code) {
  code->clear();
  const MasterParams& p = Params(m->kind);
  // A master that would not read as it does after the insertion is left as
  // it is: the data set fails naming it, instead of every later one.
  if (!m->insertable.ok()) return m->insertable;

  long long next = p.first_code;
  if (m->have_last && m->last + 1 > p.first_code) {
    next = static_cast<long long>(std::floor(m->last)) + 1;
  }
  if (next >= p.threshold) return Status::Ok();
  std::string digits = std::to_string(next);
  if (digits.size() < static_cast<size_t>(p.width)) digits.insert(0, p.width - digits.size(), '0');
  std::string code_text = digits.substr(digits.size() - p.width);
  std::string line;
  if (p.leading_blank) line += ' ';
  line += code_text;
  line += ',';
  line += FixedBytes(word, kNameBytes);
  line += kLineTail;
  line += "\r\n";

  // The entry is what a reader of the new line reads, blanks dropped.
  std::vector<ParsedRecord> parsed;
  Status s = ParseRecords(line, m->actual, &parsed);
  if (!s.ok() || parsed.size() != 1) {
    return Status::Invalid(m->actual, "土質名マスタに追加する行を作れません");
  }
  m->last_pending_start = m->pending.size();
  m->pending += line;
  ++m->pending_entries;
  m->entries.push_back(std::move(parsed[0].entry));
  m->ranks.push_back((m->records_before_point << kRankShift) + ++m->inserted);
  m->IndexEntry(static_cast<uint32_t>(m->entries.size() - 1));
  m->have_last = true;
  m->last = static_cast<double>(next);
  *code = std::move(code_text);
  return Status::Ok();
}

// The rewritten master must read as the master did with the new lines in
// their place. Anything else (a lead byte at the end of a line that takes
// the line end as its second byte, say) would break every later reader, so
// the master is then left as it is.
Status SoilNameRegistry::VerifyRewrite(const Master& m) {
  // Records before the one that ends at the point, and those from the point
  // on, start where they did and read as they did; what lies between is
  // read again: that record, then the new lines.
  const size_t end = m.point + (m.needs_line_end ? 2 : 0) + m.pending.size();
  std::string_view window(m.content.data() + m.before_start, end - m.before_start);
  std::vector<ParsedRecord> parsed;
  const size_t first_new = m.entries.size() - m.pending_entries;
  bool same = ParseRecords(window, m.actual, &parsed).ok() &&
              parsed.size() == (m.has_before ? 1 : 0) + m.pending_entries;
  for (size_t i = 0; same && i < parsed.size(); ++i) {
    const bool old = m.has_before && i == 0;
    const MasterEntry& want = old ? m.before : m.entries[first_new + i - (m.has_before ? 1 : 0)];
    same = parsed[i].entry.code == want.code && parsed[i].entry.name == want.name;
  }
  if (same) return Status::Ok();
  return Status::Invalid(m.actual,
                         "語を追加すると土質名マスタの行の区切りがずれて読めなくなるため、追加できません。"
                         "行の終わりの文字（改行の直前）を確かめてください");
}

Status SoilNameRegistry::Prepare(std::vector<PendingFile*>* files) {
  for (auto& [path, m] : masters_) {
    if (m->pending.empty()) continue;
    const MasterParams& p = Params(m->kind);
    Status s = CheckUnchanged(m.get());
    if (!s.ok()) return s;
    // Every byte of the master stays; only the new lines go in at their
    // place (with a line end first when the last line had none).
    m->content.clear();
    m->content.reserve(m->bytes.size() + m->pending.size() + 2);
    m->content.append(m->bytes, 0, m->point);
    if (m->needs_line_end) m->content += "\r\n";
    m->content += m->pending;
    m->content.append(m->bytes, m->point, std::string::npos);
    s = VerifyRewrite(*m);
    if (!s.ok()) return s;
    // Errors name the master: the user never sees the temporary name on
    // its own. What an interrupted replacement left goes first, without
    // being followed; the new temporary file has a name of its own.
    RemoveLeftoverTemps(fs_, m->actual, p.temp_name);
    s = PendingFile::CreateBeside(fs_, m->actual, &m->out);
    if (!s.ok()) {
      return Status::IoError(m->actual,
                             "土質名マスタを更新するための一時ファイルを作れません: " + s.reason());
    }
    s = m->out->Append(m->content);
    if (!s.ok()) {
      return Status::IoError(m->actual, "土質名マスタを更新するための一時ファイル " +
                                            TempName(*m->out) + " に書き込めません: " + s.reason());
    }
    files->push_back(m->out.get());
  }
  return Status::Ok();
}

Status SoilNameRegistry::Publish() {
  std::string synced_dir;
  for (auto& [path, m] : masters_) {
    if (!m->checked) continue;
    // Codes of a master that changed under the conversion may not fit it.
    Status s = CheckUnchanged(m.get());
    if (!s.ok()) return s;
    if (!m->out) continue;
    FileInfo written;
    s = fs_->GetFileInfo(m->out->temp_path(), &written);
    if (s.ok()) s = m->out->MoveIntoPlace();
    if (!s.ok()) {
      return Status::IoError(m->actual, "土質名マスタを一時ファイル " + TempName(*m->out) +
                                            " で置き換えられません: " + s.reason());
    }
    m->out.reset();
    // The new file is the master now, as if read from disk.
    m->disk = written;
    m->disk.kind = EntryKind::kFile;
    m->racy = IsRacy(written);
    const size_t added = m->content.size() - m->bytes.size();
    m->bytes = std::move(m->content);
    m->content.clear();
    // The last new line is now the record that ends at the point.
    m->before_start = m->point + (m->needs_line_end ? 2 : 0) + m->last_pending_start;
    m->before = m->entries.back();
    m->has_before = true;
    m->point += added;
    m->needs_line_end = false;
    m->pending.clear();
    m->pending_entries = 0;
    std::string dir, name;
    SplitPath(m->actual, &dir, &name);
    if (dir != synced_dir || synced_dir.empty()) {
      s = fs_->SyncDirectory(dir.empty() ? std::string(".") : dir);
      if (!s.ok()) return s;
      synced_dir = dir;
    }
  }
  return Status::Ok();
}

void SoilNameRegistry::Finish() {
  for (auto& [path, m] : masters_) {
    m->out.reset();  // removes a temporary file not moved
    m->content.clear();
    // Insertions not published are forgotten by reading the file again.
    if (!m->pending.empty()) {
      m->pending.clear();
      m->pending_entries = 0;
      m->loaded = false;
    }
    m->checked = false;
  }
  warned_.clear();
  warned_into_ = nullptr;
}

Status SoilNameRegistry::CommitMasters() {
  std::vector<PendingFile*> files;
  Status s = Prepare(&files);
  if (s.ok()) s = PendingFile::FinishAll(fs_, files);
  if (s.ok()) s = Publish();
  Finish();
  return s;
}

void SoilNameRegistry::AddWarning(std::vector<Warning>* warnings, Warning w) {
  if (warnings == nullptr) return;
  if (warnings != warned_into_ || warnings->empty()) {
    warned_.clear();
    warned_into_ = warnings;
  }
  // The same word is met again in every record that holds it.
  if (!warned_.insert(w.file + '\0' + w.message).second) return;
  warnings->push_back(std::move(w));
}

Status SoilNameRegistry::Register(const std::string& old_pat_dir, MasterKind kind,
                                  std::string_view word, std::string* code,
                                  std::vector<Warning>* warnings) {
  const MasterParams& p = Params(kind);
  *code = p.default_code;
  if (word.empty()) return Status::Ok();
  if (BreaksFields(word)) {
    AddWarning(warnings,
               {old_pat_dir + p.name,
                std::string("語") + DescribeWord(word) +
                    "はコンマ・二重引用符・制御文字を含むため " + p.name +
                    " に登録できませんでした（コードは " + p.default_code + " になります）"});
    return Status::Ok();
  }
  Master* m = nullptr;
  Status s = GetMaster(old_pat_dir, kind, &m);
  if (!s.ok()) return s;
  std::string made;
  s = InsertMasterEntry(m, word, &made);
  if (!s.ok()) return s;
  if (made.empty()) {
    AddWarning(warnings,
               {m->actual, std::string(p.name) + " の新しいコード（" +
                               std::to_string(p.first_code) + "～" +
                               std::to_string(p.threshold - 1) + "）が満杯のため、語" +
                               DescribeWord(word) + "を登録できませんでした（コードは " +
                               p.default_code + " になります）"});
    return Status::Ok();
  }
  *code = std::move(made);
  return Status::Ok();
}

namespace {

// The entry of the index that occurs in `text` and stands first in its
// file; WordIndex::kNone when none occurs.
uint32_t FirstInFileOrder(const WordIndex& words, std::string_view text) {
  uint32_t best = WordIndex::kNone;
  uint64_t best_rank = 0;
  words.ForEachOccurrence(text, [&](uint32_t entry, uint64_t rank, size_t, size_t) {
    if (best == WordIndex::kNone || rank < best_rank) {
      best = entry;
      best_rank = rank;
    }
  });
  return best;
}

}  // namespace

// The mixture word: the first entry whose key (its name through "混")
// occurs in the text. The text before the key stays in rest. A text with
// "混じり" or "混り" and no such entry makes a new mixture word of
// everything up to and through it.
Status SoilNameRegistry::TakeMixtureWord(const std::string& old_pat_dir, std::string* rest,
                                         std::string* code, std::vector<Warning>* warnings) {
  Master* m = nullptr;
  Status s = GetMaster(old_pat_dir, MasterKind::kMajiri, &m);
  if (!s.ok()) return s;
  // The first entry in file order whose key occurs.
  const uint32_t best = FirstInFileOrder(m->words, *rest);
  if (best != WordIndex::kNone) {
    const MasterEntry& e = m->entries[best];
    size_t kon = sjis::Find(e.name, kKon);
    std::string_view key = std::string_view(e.name).substr(0, kon + kKon.size());
    size_t at = sjis::Find(*rest, key);
    size_t end = at + key.size();
    size_t tail = MixtureTail(std::string_view(*rest).substr(end));
    *rest = tail == npos ? rest->substr(0, at) : CutOut(*rest, at, end + tail - at);
    *code = e.code;
    return Status::Ok();
  }
  size_t kon = sjis::Find(*rest, kKon);
  if (kon == npos) return Status::Ok();
  size_t end = kon + kKon.size();
  size_t tail = MixtureTail(std::string_view(*rest).substr(end));
  // "混" followed by neither names no mixture: nothing is made of it.
  if (tail == npos) return Status::Ok();
  std::string word = rest->substr(0, end + tail);
  *rest = rest->substr(end + tail);
  return Register(old_pat_dir, MasterKind::kMajiri, word, code, warnings);
}

// A base name that itself holds "質" is taken whole first: the longest one
// that occurs, the first in file order among equally long ones.
Status SoilNameRegistry::TakeQualityBaseName(const std::string& old_pat_dir, std::string* rest,
                                             std::string* code) {
  Master* m = nullptr;
  Status s = GetMaster(old_pat_dir, MasterKind::kKishitu, &m);
  if (!s.ok()) return s;
  // The longest, and the first in file order among equally long ones.
  const MasterEntry* best = nullptr;
  std::string_view best_name;
  size_t best_chars = 0;
  uint64_t best_rank = 0;
  m->words.ForEachOccurrence(*rest, [&](uint32_t entry, uint64_t rank, size_t, size_t) {
    const MasterEntry& e = m->entries[entry];
    std::string_view base = BaseName(e.name);
    size_t chars = sjis::CharCount(base);
    if (best == nullptr || chars > best_chars || (chars == best_chars && rank < best_rank)) {
      best = &e;
      best_name = base;
      best_chars = chars;
      best_rank = rank;
    }
  });
  if (best != nullptr) {
    *rest = CutOut(*rest, sjis::Find(*rest, best_name), best_name.size());
    *code = best->code;
  }
  return Status::Ok();
}

// The quality word: the first entry that occurs, not the longest. Without
// one, a text with "質" makes a new quality word of everything up to and
// through it.
Status SoilNameRegistry::TakeQualityWord(const std::string& old_pat_dir, std::string* rest,
                                         std::string* code, std::vector<Warning>* warnings) {
  Master* m = nullptr;
  Status s = GetMaster(old_pat_dir, MasterKind::kShitu, &m);
  if (!s.ok()) return s;
  const uint32_t best = FirstInFileOrder(m->words, *rest);
  if (best != WordIndex::kNone) {
    const MasterEntry& e = m->entries[best];
    size_t at = sjis::Find(*rest, e.name);
    *rest = CutOut(*rest, at, e.name.size());
    *code = e.code;
    return Status::Ok();
  }
  size_t at = sjis::Find(*rest, kShitsu);
  if (at == npos) return Status::Ok();
  size_t end = at + kShitsu.size();
  std::string word = rest->substr(0, end);
  *rest = rest->substr(end);
  return Register(old_pat_dir, MasterKind::kShitu, word, code, warnings);
}

// The base soil: what is left must be a base name exactly, else it is
// inserted. Either way this code replaces one found before.
Status SoilNameRegistry::TakeBaseSoil(const std::string& old_pat_dir, const std::string& rest,
                                      std::string* code, std::vector<Warning>* warnings) {
  Master* m = nullptr;
  Status s = GetMaster(old_pat_dir, MasterKind::kKishitu, &m);
  if (!s.ok()) return s;
  auto it = m->base_names.find(rest);
  if (it != m->base_names.end()) {
    *code = m->entries[it->second].code;
    return Status::Ok();
  }
  return Register(old_pat_dir, MasterKind::kKishitu, rest, code, warnings);
}

Status SoilNameRegistry::RegisterSoilNames(const std::string& old_pat_dir, int count,
                                           const std::array<std::string_view, 2>& parts,
                                           std::array<SoilCodes, 2>* codes,
                                           std::vector<Warning>* warnings) {
  (*codes)[0] = SoilCodes{};
  (*codes)[1] = SoilCodes{};
  const int n = count < 0 ? 0 : (count > 2 ? 2 : count);
  for (int i = 0; i < n; ++i) {
    SoilCodes& c = (*codes)[i];
    // Each step takes what it recognises out of rest; an empty rest ends
    // the part.
    std::string rest(parts[i]);
    Status s = TakeMixtureWord(old_pat_dir, &rest, &c.majiri, warnings);
    if (!s.ok()) return s;
    if (rest.empty()) continue;
    s = TakeQualityBaseName(old_pat_dir, &rest, &c.kishitu);
    if (!s.ok()) return s;
    if (rest.empty()) continue;
    s = TakeQualityWord(old_pat_dir, &rest, &c.shitu, warnings);
    if (!s.ok()) return s;
    if (rest.empty()) continue;
    s = TakeBaseSoil(old_pat_dir, rest, &c.kishitu, warnings);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace ver4
