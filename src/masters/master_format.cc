#include "masters/master_format.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "masters/master_messages.h"
#include "platform/path.h"
#include "platform/pending_file.h"
#include "records/fields.h"
#include "records/numbers.h"
#include "records/sjis.h"

namespace ver4 {
namespace {

constexpr std::string_view kLineTail = ",    ,    ,    ,    ";

// The code of a master line for the insertion's line scan: its first field
// (up to the first comma), so that a code written with blanks before it
// (" 5000", "  450") reads as itself. *has_number is false for a line
// without a code (a blank line), whose value 0 is no code.
double LineCode(std::string_view line, bool* has_number) {
  std::string_view head = line.substr(0, line.find(','));
  *has_number = StartsWithNumber(head);
  return NumericValue(head);
}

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

bool SameEntries(const std::vector<MasterRecord>& a, const std::vector<MasterRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].entry.code != b[i].entry.code || a[i].entry.name != b[i].entry.name) return false;
  }
  return true;
}

}  // namespace

const MasterSpec& SpecOf(MasterKind kind) {
  static constexpr MasterSpec kMajiri = {"MAJIRI.TXT", "MAJIRI.TMP", 200, 400, 200, 3,
                                         true,         "000",        true};
  static constexpr MasterSpec kShitu = {"SHITU.TXT", "SHITU.TMP", 200,   400, 200,
                                        3,           true,        "000", true};
  static constexpr MasterSpec kKishitu = {"KISHITU.TXT", "KISHITU.TMP", 1000, 4000, 2000, 4,
                                          false,         "0000",        true};
  static constexpr MasterSpec kKonnyu = {"KONNYU.TXT", "", 200, 0, 0, 0, false, "", false};
  switch (kind) {
    case MasterKind::kMajiri:
      return kMajiri;
    case MasterKind::kShitu:
      return kShitu;
    case MasterKind::kKishitu:
      return kKishitu;
    case MasterKind::kKonnyu:
      break;
  }
  return kKonnyu;
}

bool InRegisteredBand(MasterKind kind, double code) {
  const MasterSpec& spec = SpecOf(kind);
  return spec.threshold > 0 && code >= spec.first_code && code < spec.threshold;
}

int ReadMasterRecord(TextReader* in, MasterFields* fields,
                     std::array<uint64_t, kMasterFields + 1>* ends) {
  int read = 0;
  // Every field is tried, as the record layer does: one cut off by the end
  // of the file keeps what it held.
  for (int i = 1; i <= kMasterFields; ++i) {
    if (in->ReadField(&(*fields)[i])) ++read;
    if (ends != nullptr) (*ends)[i] = in->position() - 1;
  }
  return read;
}

Status ParseMaster(std::string_view bytes, const std::string& path,
                   std::vector<MasterRecord>* records) {
  records->clear();
  TextReader in;
  in.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), path);
  MasterFields fields;
  std::array<uint64_t, kMasterFields + 1> ends{};
  while (in.remaining() > 0) {
    MasterRecord r;
    r.start = static_cast<size_t>(in.position() - 1);
    const int read = ReadMasterRecord(&in, &fields, &ends);
    if (read < kMasterFields) {
      // The end cut a record short. The cause is usually a line before it
      // with more or fewer than six fields, which shifted every record after
      // it: name that line.
      for (const MasterRecord& p : *records) {
        // A record that ran over a line end started on a line that was
        // short, whatever it took from the next one.
        if (p.crossed_line)
          return master_messages::TooFewFields(path, LineNumberAt(bytes, p.start));
        if (p.ended_at_comma)
          return master_messages::TooManyFields(path, LineNumberAt(bytes, p.start));
      }
      const size_t number = records->size() + 1;
      records->clear();
      return master_messages::RecordCutShort(path, number);
    }
    for (int i = 1; i <= kMasterFields; ++i) {
      const size_t at = static_cast<size_t>(ends[i]);
      const bool comma = at > 0 && bytes[at - 1] == ',';
      const bool at_end = at >= bytes.size();
      if (i < kMasterFields && !comma && !at_end) r.crossed_line = true;
      if (i == kMasterFields) r.ended_at_comma = comma;
    }
    r.entry = {fields[1], fields[2], NumericValue(fields[1])};
    records->push_back(std::move(r));
  }
  return Status::Ok();
}

InsertionPoint FindInsertionPoint(MasterKind kind, std::string_view bytes, const std::string& path,
                                  const std::vector<MasterRecord>& records) {
  const MasterSpec& spec = SpecOf(kind);
  InsertionPoint p;
  TextReader in;
  in.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), path);
  p.offset = bytes.size();
  std::string line;
  for (;;) {
    const size_t start = static_cast<size_t>(in.position() - 1);
    if (!in.ReadLine(&line)) break;
    bool has_number = false;
    const double value = LineCode(line, &has_number);
    if (value >= spec.threshold) {
      p.offset = start;
      break;
    }
    // A line without a code (a blank line) does not restart the count.
    if (has_number) {
      p.have_last = true;
      p.last = value;
    }
  }
  auto at = std::lower_bound(records.begin(), records.end(), p.offset,
                             [](const MasterRecord& r, size_t off) { return r.start < off; });
  p.records_before = static_cast<uint64_t>(at - records.begin());
  p.needs_line_end = p.offset == bytes.size() && !bytes.empty() && !EndsWithLineEnd(bytes);
  if (p.offset < bytes.size() && (at == records.end() || at->start != p.offset)) {
    // The line the new one would stand before is not where a record
    // starts: the records around it would be read out of step.
    p.insertable = master_messages::InsertionInsideRecord(path, LineNumberAt(bytes, p.offset));
  } else if (p.needs_line_end) {
    // The last line gains a line end: it must read as it did.
    std::string trial = std::string(bytes) + "\r\n";
    std::vector<MasterRecord> again;
    if (!ParseMaster(trial, path, &again).ok() || !SameEntries(again, records)) {
      p.insertable = master_messages::LastLineWouldChange(path, LineNumberAt(bytes, bytes.size()));
    }
  }
  return p;
}

size_t PutBackOffset(MasterKind kind, std::string_view bytes, long long code) {
  const MasterSpec& spec = SpecOf(kind);
  TextReader in;
  in.Open(std::make_unique<MemoryFile>(bytes), bytes.size(), std::string());
  std::string line;
  for (;;) {
    const size_t start = static_cast<size_t>(in.position() - 1);
    if (!in.ReadLine(&line)) return bytes.size();
    bool has_number = false;
    const double value = LineCode(line, &has_number);
    if (value >= spec.threshold || (has_number && value > static_cast<double>(code))) {
      return start;
    }
  }
}

bool WholeCode(double value, long long* code) {
  // Every band lies well inside this range, and every whole number in it is
  // exact as a double.
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  if (!(value > -kLimit && value < kLimit)) return false;
  *code = static_cast<long long>(std::floor(value));
  return true;
}

std::string NextCode(MasterKind kind, const InsertionPoint& point) {
  const MasterSpec& spec = SpecOf(kind);
  long long next = spec.first_code;
  if (point.have_last && point.last + 1 > spec.first_code) {
    long long last = 0;
    if (!WholeCode(point.last, &last)) return "";
    next = last + 1;
  }
  if (next >= spec.threshold) return "";
  return CodeText(kind, next);
}

std::string CodeText(MasterKind kind, long long code) {
  const size_t width = static_cast<size_t>(SpecOf(kind).width);
  std::string digits = std::to_string(code);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits.substr(digits.size() - width);
}

std::string NewMasterLine(MasterKind kind, std::string_view code_text, std::string_view word) {
  std::string line;
  if (SpecOf(kind).leading_blank) line += ' ';
  line += code_text;
  line += ',';
  line += FixedBytes(word, kMasterNameBytes);
  line += kLineTail;
  line += "\r\n";
  return line;
}

std::string NameAsWritten(std::string_view word) {
  // The name field alone reads as the whole line's field 2 does: it ends at
  // the comma after it, and the reader drops the blanks around it.
  std::string field = FixedBytes(word, kMasterNameBytes) + ",";
  TextReader in;
  in.Open(std::make_unique<MemoryFile>(field), field.size(), std::string());
  std::string name;
  in.ReadField(&name);
  return name;
}

bool BreaksMasterFields(std::string_view word) {
  for (char ch : word) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7f || b == ',' || b == '"') return true;
  }
  return false;
}

bool NameFieldReadsBack(std::string_view word) {
  if (BreaksMasterFields(FixedBytes(word, kMasterNameBytes))) return false;
  // With no comma, quote or line end in it, the field can only read as
  // something else where a lead byte ends the cut: it takes the byte after
  // it along, a filling blank or the field's comma.
  return NameAsWritten(word) == Trim(LeftBytes(word, kMasterNameBytes));
}

Status CheckMasterSize(const std::string& path, uint64_t size) {
  return size > kMasterMaxBytes ? master_messages::TooLarge(path, size) : Status::Ok();
}

Status ReadMasterFile(FileSystem* fs, const std::string& path, uint64_t size, std::string* bytes) {
  Status s = CheckMasterSize(path, size);
  if (!s.ok()) return s;
  std::unique_ptr<ReadableFile> file;
  s = fs->OpenForRead(path, &file);
  if (!s.ok()) return master_messages::Unreadable(path, s);
  std::string out;
  out.reserve(static_cast<size_t>(size));
  bool too_large = false;
  s = ReadInChunks(file.get(), [&](std::string_view chunk) {
    if (chunk.size() > kMasterMaxBytes - out.size()) {
      too_large = true;
      return master_messages::TooLarge(path, out.size() + chunk.size());
    }
    out.append(chunk);
    return Status::Ok();
  });
  if (too_large) {
    // Grown while read: named with its size now, when that is known.
    uint64_t now = 0;
    if (fs->GetFileSize(path, &now).ok() && now > kMasterMaxBytes) {
      return master_messages::TooLarge(path, now);
    }
    return s;
  }
  if (!s.ok()) return master_messages::Unreadable(path, s);
  *bytes = std::move(out);
  return Status::Ok();
}

Status ResolveMaster(FileSystem* fs, const std::string& path, std::string* actual) {
  Status s = fs->ResolveName(path, actual);
  if (s.IsNotFound()) return master_messages::NotFound(path);
  if (!s.ok()) return master_messages::FolderUnreadable(path, s);
  return Status::Ok();
}

void RemoveLeftoverTemps(FileSystem* fs, const std::string& path, std::string_view legacy_temp) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  std::vector<DirEntry> entries;
  if (!fs->ListDirectory(ParentFolder(path), &entries).ok()) return;
  for (const DirEntry& e : entries) {
    if (e.kind == EntryKind::kDirectory) continue;
    if (!IsTempNameOf(e.name, name) && !EqualsIgnoreAsciiCase(e.name, legacy_temp)) {
      continue;
    }
    (void)fs->RemoveFile(SiblingPath(path, e.name));  // best effort, see above
  }
}

bool CodeAsInt16(std::string_view field, int16_t* value) {
  double v = std::round(NumericValue(field));  // halves away from zero
  if (!(v >= -32768.0 && v <= 32767.0)) return false;
  *value = static_cast<int16_t>(v);
  return true;
}

}  // namespace ver4
