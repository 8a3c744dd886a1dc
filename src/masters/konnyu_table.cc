#include "masters/konnyu_table.h"

#include <string>
#include <vector>

#include "masters/master_file.h"
#include "records/record_reader.h"
#include "records/text_reader.h"

namespace ver4 {
namespace {

struct TableFile {
  const char* name;
  int room;         // records the file may hold
  bool check_last;  // field 6 must also be a 16-bit number
};

// The three registration masters are read first, only to make sure they are
// sound; KONNYU.TXT last, into the table.
constexpr TableFile kKishitu = {"KISHITU.TXT", 1000, true};
constexpr TableFile kShitu = {"SHITU.TXT", 200, true};
constexpr TableFile kMajiri = {"MAJIRI.TXT", 200, true};
constexpr TableFile kKonnyu = {"KONNYU.TXT", KonnyuTable::kCapacity, false};

// Reads every record of dir + file.name; the entries go to *entries when it
// is not null.
Status ReadTableFile(FileSystem* fs, const std::string& dir, const TableFile& file,
                     std::vector<KonnyuTable::Entry>* entries) {
  std::string path;
  Status s = ResolveMaster(fs, dir + file.name, &path);
  if (!s.ok()) return s;
  TextReader in;
  s = OpenTextFile(fs, path, &in);
  if (!s.ok()) {
    if (s.IsNotFound()) return Status::NotFound(path, "土質名マスタのファイルが見つかりません");
    return Status::IoError(path, "土質名マスタを開けません: " + s.reason());
  }

  MasterFields fields;
  int index = 1;
  // The file ends when no byte at all is left: a single stray byte after the
  // last line is read as the start of a record and cannot make a whole one.
  while (in.remaining() > 0) {
    int read = ReadMasterRecord(&in, &fields);
    if (!in.status().ok()) {
      return Status::IoError(path, "土質名マスタを読めません: " + in.status().reason());
    }
    const std::string where = std::to_string(index) + " 件目のレコード";
    if (read < kMasterFields) {
      return Status::Invalid(path, where + "が途中で終わっています（6 項目が必要です）");
    }
    if (index > file.room) {
      return Status::Invalid(path, "レコードが " + std::to_string(file.room) +
                                       " 件を超えています。読み込めるのは " +
                                       std::to_string(file.room) + " 件までです");
    }
    int16_t code = 0;
    if (!CodeAsInt16(fields[1], &code)) {
      return Status::Invalid(path, where + "のコード（項目 1）が -32768～32767 の範囲にありません");
    }
    int16_t last = 0;
    if (file.check_last && !CodeAsInt16(fields[6], &last)) {
      return Status::Invalid(path, where + "の項目 6 が -32768～32767 の範囲にありません");
    }
    if (entries != nullptr) entries->push_back({code, fields[2]});
    ++index;
  }
  return Status::Ok();
}

}  // namespace

std::optional<int16_t> KonnyuTable::Lookup(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (e.name == name) return e.code;
  }
  return std::nullopt;
}

Status LoadKonnyuTable(FileSystem* fs, const std::string& dir, KonnyuTable* table) {
  table->entries_.clear();
  // No older release set up: nothing to load, every lookup finds nothing.
  if (dir.empty()) return Status::Ok();
  for (const TableFile* f : {&kKishitu, &kShitu, &kMajiri}) {
    Status s = ReadTableFile(fs, dir, *f, nullptr);
    if (!s.ok()) return s;
  }
  std::vector<KonnyuTable::Entry> entries;
  Status s = ReadTableFile(fs, dir, kKonnyu, &entries);
  if (!s.ok()) return s;
  table->entries_ = std::move(entries);
  return Status::Ok();
}

}  // namespace ver4
