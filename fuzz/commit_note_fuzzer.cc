// A commit note over a data set's folder on an in-memory file system: the
// folder's files, their letter case, sizes and times, and the note (mostly
// a well-formed one naming files of the folder, inputs, outputs, masters, a
// user's files and odd bytes; sometimes raw bytes) all come from the input.
// The data set is opened (its leftovers go) and an interrupted commit it
// finds is finished, twice, as two runs would. Whatever the note says,
// nothing leaves the folder but what a commit consumes and the note listed
// as it still stands, the note itself and the program's own temporary
// files; nothing appears and no file's bytes change.
//
// Input: CONTROL|||NOTE. CONTROL is read a byte at a time (zero once it
// runs out, which gives the plain choice: every file present, a note as a
// commit writes it): flags, the note's fields, then the folder. NOTE is the
// note's bytes when the flags ask for a raw one.
//
// The oracle keeps its own lists of names and its own reading of the note
// and of the temporary names, so that it does not lean on the code it
// checks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/commit_note.h"
#include "convert/data_set.h"
#include "fuzz_input.h"
#include "testing/faulty_file_system.h"
#include "testing/memory_file_system.h"

namespace {

using ver4::DirEntry;
using ver4::EntryKind;
using ver4::FileInfo;
using ver4::Status;
using ver4::WritableFile;

constexpr char kDir[] = "/drive/D";
constexpr char kNoteName[] = "~v4c-commit.note";
constexpr int64_t kEpochNs = 1'700'000'000'000'000'000;

constexpr std::string_view kConsumed[] = {
    "titl01.txt", "titl02.txt", "titl03.txt", "X5.hed", "X5.hd2",
};
constexpr std::string_view kInputs[] = {
    "titl01.txt", "titl02.txt", "titl03.txt", "X1.TXT",   "CNT.TXT",  "X3.TXT",
    "X4.TXT",     "X5.TXT",     "X5.hed",     "X5.hd2",   "X6.TXT",   "X7.TXT",
    "X11.TXT",    "X12.TXT",    "X120.TXT",   "X14.TXT",  "R13.TXT",  "R30.TXT",
    "R31.TXT",    "R32.TXT",    "R33.TXT",    "R34.TXT",  "R35.TXT",  "R41.TXT",
    "R72.TXT",    "K100.TXT",   "L200.TXT",   "L201.TXT", "L202.TXT",
};
constexpr std::string_view kOutputs[] = {
    "Titl1.txt", "Titl2.txt", "CNT.TXT",    "N1.txt",    "N1A.txt",   "N3.txt",
    "N3_1.txt",  "N4.txt",    "N5.txt",     "N5.hed",    "N5.hd2",    "N6.txt",
    "D40.txt",   "N7.txt",    "N11.txt",    "N12.txt",   "N13.txt",   "G30.txt",
    "G31.txt",   "G32.txt",   "G33.txt",    "G34.txt",   "G35.txt",   "G41.txt",
    "G41A.txt",  "G41B.txt",  "G72.txt",    "G100.TXT",  "G101.txt",  "MITUDO.txt",
    "G9033.txt", "G9051.txt", "G90511.txt", "G9053.txt", "G9054.txt", "G9055.txt",
};
// The masters' names, for a masters' folder that is a data set's folder too.
constexpr std::string_view kMasters[] = {
    "MAJIRI.TXT", "SHITU.TXT", "KISHITU.TXT", "KONNYU.TXT", "L9.txt", "L22.txt", "ver4conv.lock",
};
// Files of a user, and names that look like the program's own but are not.
constexpr std::string_view kUserFiles[] = {
    "thesis.docx",
    "~v4c-my notes.tmp",
    "~v4c-~result.json.0123456789ab.tmp",  // a report being written here
    "~v4c-MAJIRI.TXT.0123456789ab.tmp",    // a master's, the masters being here
    "~v4c-N1.txt.0123456789AB.tmp",
    "~v4c-N1.txt.0123456789a.tmp",
    "~v4c-N1.txt.0123456789abc.tmp",
    "~v4c-N1.txt.tmp",
    "~v4c-N1.txt.0123456789ab.TMP",
    "~V4C-N1.txt.0123456789ab.tmp",
    "~v4c-N1.txt-0123456789ab.tmp",
    "~v4c-lock.tmp",
    "~v4c-commit.note.0123456789ab.tmp",
    "N1A.txt.bak",
    "~v4c-commit.note.bak",
};
// Names a note may hold that are no plain name of a file in the folder.
constexpr std::string_view kStrayNames[] = {
    "../E/titl01.txt", "/drive/E/titl01.txt", "E\\titl01.txt", "..", ".", "", "sub/titl01.txt",
};
// Own temporary names are made of these final names.
constexpr std::string_view kOwnTempFinals[] = {"lock", "~v4c-commit.note"};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

template <size_t N>
bool IsOneOf(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view n : names) {
    if (SameIgnoringCase(n, name)) return true;
  }
  return false;
}

// What a commit deletes: a consumed input whatever its size, an empty
// input that no output takes the name of.
bool MayGoByNote(std::string_view name, uint64_t size) {
  if (IsOneOf(kOutputs, name)) return false;
  return IsOneOf(kConsumed, name) || (size == 0 && IsOneOf(kInputs, name));
}

// "~v4c-" + one of the folder's own final names (any letter case) + "." +
// 12 digits of 0-9a-f + ".tmp".
bool IsOwnTemporaryName(std::string_view name) {
  constexpr std::string_view kPrefix = "~v4c-";
  constexpr std::string_view kSuffix = ".tmp";
  constexpr size_t kToken = 12;
  if (name.size() < kPrefix.size() + 1 + kToken + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  std::string_view middle =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());  // final.token
  if (middle.size() < 1 + kToken + 1 || middle[middle.size() - kToken - 1] != '.') return false;
  for (char c : middle.substr(middle.size() - kToken)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  std::string_view final_name = middle.substr(0, middle.size() - kToken - 1);
  return IsOneOf(kOutputs, final_name) || IsOneOf(kOwnTempFinals, final_name);
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

using ver4::fuzz::Picker;

template <size_t N>
std::string_view Pick(Picker* p, const std::string_view (&names)[N]) {
  return names[p->Below(N)];
}

// `name` with the letters the bits of `mask` choose in the other case.
std::string Recased(std::string_view name, uint8_t mask) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    if (((mask >> (i % 8)) & 1) == 0) continue;
    char& c = out[i];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return out;
}

std::string OwnTemporaryName(Picker* p) {
  std::string final_name(p->Below(4) == 0 ? Pick(p, kOwnTempFinals) : Pick(p, kOutputs));
  std::string token;
  for (int i = 0; i < 12; ++i) token += "0123456789abcdef"[p->Below(16)];
  return "~v4c-" + Recased(final_name, p->Byte()) + "." + token + ".tmp";
}

// Any bytes but a separator or NUL, which a file's name cannot hold.
std::string OddName(Picker* p) {
  std::string name;
  const size_t n = 1 + p->Below(12);
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(p->Byte());
    name += c == '/' || c == '\0' ? '_' : c;
  }
  return name == "." || name == ".." ? "_" : name;
}

// A name from every kind a folder or a note may hold.
std::string AnyName(Picker* p) {
  switch (p->Below(7)) {
    case 0:
      return Recased(Pick(p, kConsumed), p->Byte());
    case 1:
      return Recased(Pick(p, kInputs), p->Byte());
    case 2:
      return Recased(Pick(p, kOutputs), p->Byte());
    case 3:
      return std::string(Pick(p, kMasters));
    case 4:
      return std::string(Pick(p, kUserFiles));
    case 5:
      return OwnTemporaryName(p);
    default:
      return OddName(p);
  }
}

// The memory file system with what a real one tells of a file: an
// identity that a move keeps and a modification time (when `identity`),
// and the owner of the one file that `other_owned` names.
class InfoFileSystem : public ver4::FileSystemWrapper {
 public:
  InfoFileSystem(ver4::test::MemoryFileSystem* mem, bool identity)
      : FileSystemWrapper(mem), mem_(mem), identity_(identity) {}

  void Put(const std::string& path, std::string bytes, int64_t mtime_ns) {
    mem_->Put(path, std::move(bytes));
    meta_[path] = {next_id_++, mtime_ns};
  }
  void set_other_owned(std::string path) { other_owned_ = std::move(path); }
  bool identity() const { return identity_; }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    Status s = target()->GetFileInfo(path, info);
    if (s.IsNotFound()) {
      std::vector<DirEntry> entries;
      if (!target()->ListDirectory(path, &entries).ok()) return s;
      *info = FileInfo{};
      info->kind = EntryKind::kDirectory;
      s = Status::Ok();
    }
    if (!s.ok()) return s;
    if (path == other_owned_) {
      info->has_owner = true;
      info->owner = static_cast<uint64_t>(::geteuid()) + 1;
    }
    if (identity_) {
      auto it = meta_.find(path);
      if (it == meta_.end()) it = meta_.emplace(path, Meta{next_id_++, Now()}).first;
      info->has_identity = true;
      info->device = 7;
      info->file_id = it->second.id;
      info->mtime_ns = it->second.mtime_ns;
    }
    return Status::Ok();
  }
  Status CreateWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    Status s = target()->CreateWritable(path, file);
    if (s.ok()) meta_[path] = {next_id_++, Now()};
    return s;
  }
  Status CreateNewWritable(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    Status s = target()->CreateNewWritable(path, file);
    if (s.ok()) meta_[path] = {next_id_++, Now()};
    return s;
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    Status s = target()->RenameFile(from, to);
    if (s.ok()) {
      auto it = meta_.find(from);
      Meta m = it != meta_.end() ? it->second : Meta{next_id_++, Now()};
      if (it != meta_.end()) meta_.erase(it);
      meta_[to] = m;
    }
    return s;
  }
  Status RemoveFile(const std::string& path) override {
    Status s = target()->RemoveFile(path);
    if (s.ok()) meta_.erase(path);
    return s;
  }

 private:
  struct Meta {
    uint64_t id = 0;
    int64_t mtime_ns = 0;
  };
  int64_t Now() { return kEpochNs + 1'000'000 + static_cast<int64_t>(next_id_); }

  ver4::test::MemoryFileSystem* mem_;
  const bool identity_;
  std::string other_owned_;
  std::map<std::string, Meta> meta_;
  uint64_t next_id_ = 1;
};

// The folder's files as they stood before the runs.
struct Before {
  std::string bytes;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
};

// What the note's text says, read as loosely as can be: every line of the
// form "marker <size> <0|1> <device> <file number>" or "file <size> <time>
// <hex>", whatever else the note holds. Whatever the note's reader makes of
// it, it can take no more from it than this.
struct LooseNote {
  struct Marker {
    uint64_t size = 0;
    bool has_identity = false;
    uint64_t device = 0;
    uint64_t file_id = 0;
  };
  std::vector<Marker> markers;
  std::vector<ver4::NotedFile> files;
};

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (;;) {
    size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) return words;
    line.remove_prefix(blank + 1);
  }
}

bool Decimal(std::string_view word, uint64_t* value) {
  if (word.empty()) return false;
  *value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (*value > (UINT64_MAX - digit) / 10) return false;  // too large for any field
    *value = *value * 10 + digit;
  }
  return true;
}

bool SignedDecimal(std::string_view word, int64_t* value) {
  const bool minus = !word.empty() && word[0] == '-';
  uint64_t magnitude = 0;
  if (!Decimal(word.substr(minus ? 1 : 0), &magnitude)) return false;
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (minus ? 1 : 0);
  if (magnitude > limit) return false;
  *value = minus ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool FromHexText(std::string_view hex, std::string* out) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]);
    int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

LooseNote ReadLoosely(std::string_view text) {
  LooseNote note;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::vector<std::string_view> w = Words(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (w.size() == 5 && w[0] == "marker") {
      LooseNote::Marker m;
      uint64_t has = 0;
      if (Decimal(w[1], &m.size) && Decimal(w[2], &has) && Decimal(w[3], &m.device) &&
          Decimal(w[4], &m.file_id)) {
        m.has_identity = has == 1;
        note.markers.push_back(m);
      }
    } else if (w.size() == 4 && w[0] == "file") {
      ver4::NotedFile f;
      if (Decimal(w[1], &f.size) && SignedDecimal(w[2], &f.mtime_ns) &&
          FromHexText(w[3], &f.name)) {
        note.files.push_back(std::move(f));
      }
    }
  }
  return note;
}

// True when N1A.txt, as `marker` tells of it, may be the one a note's
// marker line records: a commit moved it in under that name, and a move
// keeps a file's identity; without identities, only one with content.
bool MarkerMayBeNoted(const LooseNote& note, const FileInfo* marker) {
  if (marker == nullptr) return false;
  for (const LooseNote::Marker& m : note.markers) {
    if (m.size != marker->size) continue;
    if (m.has_identity && marker->has_identity) {
      if (m.device == marker->device && m.file_id == marker->file_id) return true;
    } else if (marker->size > 0) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  std::abort();
}

enum Flags : uint8_t {
  kNoIdentity = 1,     // the file system tells no identity or time
  kOtherOwner = 2,     // another account wrote the note
  kRawNote = 4,        // the note is NOTE, byte for byte
  kNoNote = 8,         // only leftovers
  kNoteIsFolder = 16,  // a folder stands at the note's name
};

// The files every folder starts with (unless left out), as a data set
// stopped among its commit's deletions has them, and some of a user's.
struct BaseFile {
  const char* name;
  const char* bytes;
};
constexpr BaseFile kBase[] = {
    {"N1A.txt", "  1,   1.00,001,001,5000,000,000,0000\r\n"},
    {"X1.TXT", "1,1.00,0,a\r\n"},
    {"titl01.txt", "title\r\n"},
    {"titl02.txt", ""},
    {"X5.hed", "hed\r\n"},
    {"X4.TXT", ""},
    {"X6.TXT", ""},
    {"CNT.TXT", ""},
    {"thesis.docx", "doc"},
    {"MAJIRI.TXT", " 001,a                   ,    ,    ,    ,    \r\n"},
    {"~v4c-N1.txt.0123456789ab.tmp", "tmp"},
};

// A line of the note as the input chooses it, before the folder is made.
struct LineChoice {
  int source = 0;    // 0: a file of the folder; 1: a name no file can have; else any name
  size_t index = 0;  // of the folder's file
  std::string name;
  uint8_t how = 0;  // bit 0: another size than the file's; bit 1: another time
  uint8_t size = 0;
  uint8_t time = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = ver4::fuzz::SplitInput(data, size);
  parts.resize(2);
  Picker p(parts[0]);
  const uint8_t flags = p.Byte();

  // The note's fields come first, so that short inputs reach every kind of
  // note; what they refer to is looked up once the folder is made.
  const uint8_t marker_mode = p.Byte();
  const uint8_t marker_size = (marker_mode & 3) == 3 ? p.Byte() : 0;
  const uint8_t marker_id_off = ((marker_mode >> 2) & 3) == 2 ? 1 + p.Below(4) : 0;
  const uint64_t marker_device = ((marker_mode >> 2) & 3) == 3 ? p.Number() : 0;
  const uint64_t marker_file_id = ((marker_mode >> 2) & 3) == 3 ? p.Number() : 0;
  const uint8_t list_mode = p.Byte();
  std::vector<LineChoice> lines(p.Below(6));
  for (LineChoice& c : lines) {
    c.source = static_cast<int>(p.Below(4));
    if (c.source == 0) {
      c.index = p.Byte();
    } else if (c.source == 1) {
      c.name = Pick(&p, kStrayNames);
    } else {
      c.name = AnyName(&p);
    }
    c.how = p.Byte();
    c.size = p.Byte();
    c.time = p.Byte();
  }
  const uint8_t spoil = p.Byte() % 8;
  const uint16_t spoil_at =
      spoil >= 1 && spoil <= 2 ? static_cast<uint16_t>(p.Byte() << 8 | p.Byte()) : 0;
  const uint8_t spoil_byte = spoil == 1 || spoil == 3 ? p.Byte() : 0;
  const uint8_t note_time = p.Byte();

  ver4::test::MemoryFileSystem mem;
  InfoFileSystem fs(&mem, (flags & kNoIdentity) == 0);
  const std::string dir = kDir;
  auto put = [&](const std::string& name, std::string bytes) {
    const int64_t mtime = kEpochNs + p.Byte();  // times may coincide
    const bool folder = p.Below(16) == 15;
    // A name a file can have; the note's own name is the note's.
    if (name.empty() || name == "." || name == ".." || name == kNoteName ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return;
    }
    if (folder) {
      fs.Put(dir + "/" + name + "/inner", std::move(bytes), mtime);  // a folder at the name
    } else {
      fs.Put(dir + "/" + name, std::move(bytes), mtime);
    }
  };
  fs.Put("/drive/E/titl01.txt", "title\r\n", kEpochNs);  // a neighbour's

  // The folder: a few files of any kind, then the base files (each may be
  // left out, recased or refilled).
  const uint16_t left_out = static_cast<uint16_t>(p.Byte() << 8 | p.Byte());
  const size_t extra = p.Below(8);
  for (size_t i = 0; i < extra; ++i) {
    std::string name = AnyName(&p);
    const uint8_t fill = p.Byte();
    put(name, std::string(fill % 8 == 0 ? 0 : fill % 24, 'x'));
  }
  for (size_t i = 0; i < std::size(kBase); ++i) {
    const uint8_t fill = p.Byte();
    const uint8_t recase = p.Byte();
    if ((left_out >> i) & 1) continue;
    std::string bytes = fill == 0 ? kBase[i].bytes : std::string((fill - 1) % 24, 'a' + fill % 26);
    put(Recased(kBase[i].name, recase), std::move(bytes));
  }

  const std::string note_path = dir + "/" + kNoteName;
  std::string note_text;
  // Set when the note must be refused: it stays, and so does all it names.
  bool refused = false;
  if ((flags & kNoNote) == 0) {
    auto info_of = [&](const std::string& name, FileInfo* info) {
      return fs.GetFileInfo(dir + "/" + name, info).ok() && info->kind == EntryKind::kFile;
    };
    std::vector<DirEntry> entries;
    (void)mem.ListDirectory(dir, &entries);
    ver4::CommitNote note;
    FileInfo marker;
    const bool has_marker = info_of("N1A.txt", &marker);
    const uint64_t size_now = has_marker ? marker.size : 0;
    switch (marker_mode & 3) {
      case 0:
        note.marker_size = size_now;
        break;
      case 1:
        note.marker_size = size_now + 1;
        break;
      case 2:
        note.marker_size = 0;
        break;
      default:
        note.marker_size = marker_size;
    }
    switch ((marker_mode >> 2) & 3) {
      case 0:
        note.marker_has_identity = has_marker && marker.has_identity;
        note.marker_device = note.marker_has_identity ? marker.device : 0;
        note.marker_file_id = note.marker_has_identity ? marker.file_id : 0;
        break;
      case 1:
        break;  // a marker line without identity
      case 2:
        note.marker_has_identity = true;
        note.marker_device = has_marker ? marker.device : 7;
        note.marker_file_id = (has_marker ? marker.file_id : 0) + marker_id_off;
        break;
      default:
        note.marker_has_identity = true;
        note.marker_device = marker_device;
        note.marker_file_id = marker_file_id;
    }
    if ((list_mode & 1) == 0) {
      // As the commit writes it: what it consumes, as it stands.
      for (const DirEntry& e : entries) {
        FileInfo info;
        if (info_of(e.name, &info) && MayGoByNote(e.name, info.size)) {
          note.files.push_back({e.name, info.size, info.mtime_ns});
        }
      }
    }
    for (const LineChoice& c : lines) {
      ver4::NotedFile f;
      f.name = c.source == 0 && !entries.empty() ? entries[c.index % entries.size()].name : c.name;
      FileInfo info;
      const bool there = info_of(f.name, &info);
      f.size = there && (c.how & 1) == 0 ? info.size : c.size % 4;
      f.mtime_ns = there && (c.how & 2) == 0 ? info.mtime_ns : kEpochNs + c.time;
      note.files.push_back(std::move(f));
    }
    note_text = ver4::EncodeCommitNote(note);
    bool whole = true;
    switch (spoil) {
      case 1:
        note_text[spoil_at % note_text.size()] ^= static_cast<char>(spoil_byte | 1);
        whole = false;
        break;
      case 2:
        note_text.resize(spoil_at % note_text.size());
        whole = false;
        break;
      case 3:
        note_text += std::string(1 + spoil_byte % 4, static_cast<char>(spoil_byte));
        whole = false;
        break;
      default:
        break;
    }
    if (flags & kRawNote) {
      note_text = std::string(parts[1]);
      whole = false;
    }
    bool plain = true;
    bool all_consumed = true;
    for (const ver4::NotedFile& f : note.files) {
      plain = plain && IsPlainName(f.name);
      all_consumed = all_consumed && MayGoByNote(f.name, f.size);
    }
    if (flags & kNoteIsFolder) {
      fs.Put(note_path + "/inner", note_text, kEpochNs);
      note_text.clear();
      refused = true;
    } else {
      fs.Put(note_path, note_text, kEpochNs + note_time);
      if (flags & kOtherOwner) {
        fs.set_other_owned(note_path);
        refused = true;
      }
      // One that reads whole but names what a commit does not delete.
      if (whole && plain && !all_consumed) refused = true;
      // One without N1A.txt's identity where the platform gives one.
      if (whole && plain && has_marker && marker.has_identity && !note.marker_has_identity) {
        refused = true;
      }
    }
  }
  const LooseNote noted = ReadLoosely(note_text);
  FileInfo marker_info;
  const bool marker_is_file =
      fs.GetFileInfo(dir + "/N1A.txt", &marker_info).ok() && marker_info.kind == EntryKind::kFile;
  // Nothing the note lists goes unless it stands beside its own N1A.txt.
  const bool beside_marker = MarkerMayBeNoted(noted, marker_is_file ? &marker_info : nullptr);

  std::map<std::string, Before> before;
  for (const std::string& path : mem.Files()) {
    Before b;
    b.bytes = *mem.Get(path);
    FileInfo info;
    if (fs.GetFileInfo(path, &info).ok()) {
      b.size = info.size;
      b.mtime_ns = info.mtime_ns;
    }
    before[path] = std::move(b);
  }

  // Two runs, one after the other: the second finds what the first left.
  for (int run = 0; run < 2; ++run) {
    std::unique_ptr<ver4::DataSet> ds;
    Status s = ver4::DataSet::Open(&fs, "/drive", dir, &ds);
    if (s.ok()) {
      (void)ds->converted();
      if (ds->interrupted_commit()) ds->FinishInterruptedCommit();
    }
  }

  for (const auto& [path, b] : before) {
    const std::string* now = mem.Get(path);
    if (now != nullptr) {
      if (*now != b.bytes) Fail("changed bytes", path);
      continue;
    }
    std::string folder, name;
    ver4::SplitPath(path, &folder, &name);
    if (folder != dir) Fail("lost a file outside the data set", path);
    if (IsOwnTemporaryName(name)) continue;  // a leftover of its own
    if (path == note_path && !refused) continue;
    bool consumed = false;
    for (const ver4::NotedFile& f : noted.files) {
      consumed = consumed || (f.name == name && f.size == b.size && f.mtime_ns == b.mtime_ns &&
                              MayGoByNote(name, f.size));
    }
    if (consumed && beside_marker && !refused) continue;
    Fail(refused         ? "lost a file although the note was to be refused"
         : beside_marker ? "lost a file"
                         : "lost a file by a note that is not beside its N1A.txt",
         path);
  }
  for (const std::string& path : mem.Files()) {
    if (before.count(path) == 0) Fail("a file appeared", path);
  }
  return 0;
}
