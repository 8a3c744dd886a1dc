#include "masters/konnyu_table.h"

#include <memory>
#include <string>
#include <vector>

#include "masters/master_format.h"
#include "masters/master_messages.h"
#include "records/text_reader.h"

namespace ver4 {
namespace {

// Reads every record of dir + the master's name, as the older release's
// start-up does; the entries go to *entries when it is not null.
Status ReadTableFile(FileSystem* fs, const std::string& dir, MasterKind kind,
                     std::vector<KonnyuTable::Entry>* entries) {
  const MasterSpec& spec = SpecOf(kind);
  std::string path;
  Status s = ResolveMaster(fs, dir + spec.name, &path);
  if (!s.ok()) return s;
  // A file too large for any master is refused unread; the reader never
  // goes past the size taken here, should the file grow.
  uint64_t size = 0;
  s = fs->GetFileSize(path, &size);
  if (!s.ok()) return master_messages::Unreadable(path, s);
  s = CheckMasterSize(path, size);
  if (!s.ok()) return s;
  std::unique_ptr<ReadableFile> file;
  s = fs->OpenForRead(path, &file);
  if (!s.ok()) return master_messages::Unreadable(path, s);
  TextReader in;
  in.Open(std::move(file), size, path);

  MasterFields fields;
  size_t index = 1;
  // The file ends when no byte at all is left: a single stray byte after the
  // last line is read as the start of a record and cannot make a whole one.
  while (in.remaining() > 0) {
    const int read = ReadMasterRecord(&in, &fields);
    if (!in.status().ok()) return master_messages::Unreadable(path, in.status());
    if (read < kMasterFields) return master_messages::RecordCutShort(path, index);
    if (index > static_cast<size_t>(spec.room)) {
      return master_messages::TooManyRecords(path, spec.room);
    }
    int16_t code = 0;
    if (!CodeAsInt16(fields[1], &code)) return master_messages::CodeOutOfRange(path, index);
    int16_t last = 0;
    if (spec.check_last && !CodeAsInt16(fields[6], &last)) {
      return master_messages::LastFieldOutOfRange(path, index);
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
  // The three registration masters are read first, only to make sure they
  // are sound; KONNYU.TXT last, into the table.
  for (MasterKind kind : {MasterKind::kKishitu, MasterKind::kShitu, MasterKind::kMajiri}) {
    Status s = ReadTableFile(fs, dir, kind, nullptr);
    if (!s.ok()) return s;
  }
  std::vector<KonnyuTable::Entry> entries;
  Status s = ReadTableFile(fs, dir, MasterKind::kKonnyu, &entries);
  if (!s.ok()) return s;
  table->entries_ = std::move(entries);
  return Status::Ok();
}

}  // namespace ver4
