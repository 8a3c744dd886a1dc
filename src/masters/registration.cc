#include "masters/registration.h"

#include <cmath>
#include <utility>

#include "masters/master_file.h"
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
  const char* temp_name;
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

void AddWarning(std::vector<Warning>* warnings, Warning w) {
  if (warnings == nullptr) return;
  // The same word is met again in every record that holds it.
  for (const Warning& old : *warnings) {
    if (old.file == w.file && old.message == w.message) return;
  }
  warnings->push_back(std::move(w));
}

}  // namespace

struct SoilNameRegistry::Master {
  MasterKind kind;
  std::string path;       // OldPatDir joined to the name
  std::string temp_path;  // OldPatDir joined to the temporary name
  std::string actual;     // the existing file, whatever its letter case
  bool loaded = false;
  std::string bytes;  // the file as last read or written
  std::vector<MasterEntry> entries;

  // The entries of `bytes`, read as records of six fields to the very end
  // of the file, as every reader of the masters reads them. A record that
  // the end cuts short means the file is damaged (its fields would be read
  // out of step), so the master cannot be used.
  Status ParseEntries() {
    entries.clear();
    TextReader in;
    in.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), actual);
    MasterFields fields;
    while (in.remaining() > 0) {
      if (ReadMasterRecord(&in, &fields) < kMasterFields) {
        const size_t number = entries.size() + 1;
        entries.clear();
        return Status::Invalid(actual, std::to_string(number) +
                                           " 件目のレコードが途中で終わっています（6 項目が必要です）。"
                                           "土質名マスタを確かめてください");
      }
      entries.push_back({fields[1], fields[2], NumericValue(fields[1])});
    }
    return Status::Ok();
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
    slot->temp_path = old_pat_dir + p.temp_name;
  }
  Status s = Refresh(slot.get());
  if (!s.ok()) return s;
  *out = slot.get();
  return Status::Ok();
}

Status SoilNameRegistry::Refresh(Master* m) {
  Status s;
  if (m->actual.empty()) {
    s = ResolveMaster(fs_, m->path, &m->actual);
    if (!s.ok()) return s;
  }
  std::string bytes;
  s = ReadWholeFile(fs_, m->actual, &bytes);
  if (s.IsNotFound()) {
    // Renamed since it was found: look for it again.
    m->actual.clear();
    s = ResolveMaster(fs_, m->path, &m->actual);
    if (!s.ok()) return s;
    s = ReadWholeFile(fs_, m->actual, &bytes);
  }
  if (s.IsNotFound()) {
    return Status::NotFound(m->actual, "土質名マスタのファイルが見つかりません");
  }
  if (!s.ok()) return Status::IoError(m->actual, "土質名マスタを読めません: " + s.reason());
  if (!m->loaded || bytes != m->bytes) {
    m->bytes = std::move(bytes);
    s = m->ParseEntries();
    m->loaded = s.ok();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status SoilNameRegistry::InsertMasterEntry(Master* m, std::string_view word, std::string* code) {
  code->clear();
  const MasterParams& p = Params(m->kind);
  Status s = Refresh(m);
  if (!s.ok()) return s;

  const std::string_view body = m->bytes;

  std::string code_text;
  // The new line, or false when the band has no code left.
  auto make_entry_line = [&](bool have_last, double last, std::string* line) {
    long long next = p.first_code;
    if (have_last && last + 1 > p.first_code) next = static_cast<long long>(std::floor(last)) + 1;
    if (next >= p.threshold) return false;
    std::string digits = std::to_string(next);
    if (digits.size() < static_cast<size_t>(p.width)) digits.insert(0, p.width - digits.size(), '0');
    code_text = digits.substr(digits.size() - p.width);
    line->clear();
    if (p.leading_blank) *line += ' ';
    *line += code_text;
    *line += ',';
    *line += FixedBytes(word, kNameBytes);
    *line += kLineTail;
    *line += "\r\n";
    return true;
  };

  std::string content;
  content.reserve(body.size() + 64);
  TextReader in;
  in.Open(std::make_unique<MemoryFile>(body), body.size(), m->actual);
  bool inserted = false;
  bool have_last = false;
  double last = 0;
  std::string line, entry_line;
  while (in.ReadLine(&line)) {
    if (!inserted) {
      std::string_view head(line);
      head = head.substr(0, sjis::ByteOffsetOfChar(head, 4));
      double value = NumericValue(head);
      if (value >= p.threshold) {
        if (!make_entry_line(have_last, last, &entry_line)) return Status::Ok();
        content += entry_line;
        inserted = true;
      } else if (HasNumber(head)) {
        // A line without a code (a blank line) does not restart the count.
        have_last = true;
        last = value;
      }
    }
    content += line;
    content += "\r\n";
  }
  if (!inserted) {
    if (!make_entry_line(have_last, last, &entry_line)) return Status::Ok();
    content += entry_line;
  }

  // The master is replaced in one step; until then it stays as it was, and
  // a failure removes the temporary file. Errors name the master: the user
  // never sees the temporary name on its own.
  std::unique_ptr<PendingFile> out;
  s = PendingFile::Create(fs_, m->actual, m->temp_path, &out);
  if (!s.ok()) {
    return Status::IoError(m->actual, std::string("土質名マスタを更新するための一時ファイル ") +
                                          p.temp_name + " を作れません: " + s.reason());
  }
  s = out->Append(content);
  if (s.ok()) s = out->Finish();
  if (!s.ok()) {
    return Status::IoError(m->actual, std::string("土質名マスタを更新するための一時ファイル ") +
                                          p.temp_name + " に書き込めません: " + s.reason());
  }
  s = out->MoveIntoPlace();
  if (!s.ok()) {
    return Status::IoError(m->actual, std::string("土質名マスタを一時ファイル ") + p.temp_name +
                                          " で置き換えられません: " + s.reason());
  }
  m->bytes = std::move(content);
  s = m->ParseEntries();
  m->loaded = s.ok();
  if (!s.ok()) return s;
  *code = code_text;
  return Status::Ok();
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

// The mixture word: the first entry whose key (its name through "混")
// occurs in the text. The text before the key stays in rest. A text with
// "混じり" or "混り" and no such entry makes a new mixture word of
// everything up to and through it.
Status SoilNameRegistry::TakeMixtureWord(const std::string& old_pat_dir, std::string* rest,
                                         std::string* code, std::vector<Warning>* warnings) {
  Master* m = nullptr;
  Status s = GetMaster(old_pat_dir, MasterKind::kMajiri, &m);
  if (!s.ok()) return s;
  for (const MasterEntry& e : m->entries) {
    size_t kon = sjis::Find(e.name, kKon);
    if (kon == npos) continue;
    std::string_view key = std::string_view(e.name).substr(0, kon + kKon.size());
    size_t at = sjis::Find(*rest, key);
    if (at == npos) continue;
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
  const MasterEntry* best = nullptr;
  std::string_view best_name;
  size_t best_chars = 0;
  for (const MasterEntry& e : m->entries) {
    if (!InBaseBand(e)) continue;
    std::string_view base = BaseName(e.name);
    if (sjis::Find(base, kShitsu) == npos || sjis::Find(*rest, base) == npos) continue;
    size_t chars = sjis::CharCount(base);
    if (best == nullptr || chars > best_chars) {
      best = &e;
      best_name = base;
      best_chars = chars;
    }
  }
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
  for (const MasterEntry& e : m->entries) {
    // An entry without a name would match every text.
    if (e.name.empty()) continue;
    size_t at = sjis::Find(*rest, e.name);
    if (at == npos) continue;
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
  for (const MasterEntry& e : m->entries) {
    if (InBaseBand(e) && BaseName(e.name) == rest) {
      *code = e.code;
      return Status::Ok();
    }
  }
  return Register(old_pat_dir, MasterKind::kKishitu, rest, code, warnings);
}

Status SoilNameRegistry::RegisterSoilNames(const std::string& old_pat_dir, int count,
                                           const std::array<std::string, 2>& parts,
                                           std::array<SoilCodes, 2>* codes,
                                           std::vector<Warning>* warnings) {
  (*codes)[0] = SoilCodes{};
  (*codes)[1] = SoilCodes{};
  const int n = count < 0 ? 0 : (count > 2 ? 2 : count);
  for (int i = 0; i < n; ++i) {
    SoilCodes& c = (*codes)[i];
    // Each step takes what it recognises out of rest; an empty rest ends
    // the part.
    std::string rest = parts[i];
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
