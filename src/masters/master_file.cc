#include "masters/master_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/pending_file.h"
#include "records/fields.h"

namespace ver4 {

Status ResolveMaster(FileSystem* fs, const std::string& path, std::string* actual) {
  Status s = fs->ResolveName(path, actual);
  if (s.IsNotFound()) {
    return Status::NotFound(path, "土質名マスタのファイルが見つかりません。旧バージョンのフォルダの設定を確かめてください");
  }
  if (!s.ok()) {
    return Status::IoError(s.file().empty() ? path : s.file(),
                           "土質名マスタのフォルダを読めません: " + s.reason());
  }
  return Status::Ok();
}

int ReadMasterRecord(TextReader* in, MasterFields* fields) {
  int read = 0;
  // Every field is tried, as the record layer does: one cut off by the end
  // of the file keeps what it held.
  for (int i = 1; i <= kMasterFields; ++i) {
    if (in->ReadField(&(*fields)[i])) ++read;
  }
  return read;
}

void RemoveLeftoverTemps(FileSystem* fs, const std::string& path, std::string_view legacy_temp) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  bool has_dir = std::any_of(path.begin(), path.end(), IsPathSeparator);
  std::string list_dir = has_dir ? (dir.empty() ? std::string(1, kPathSeparator) : dir) : ".";
  std::vector<DirEntry> entries;
  if (!fs->ListDirectory(list_dir, &entries).ok()) return;
  for (const DirEntry& e : entries) {
    if (e.kind == EntryKind::kDirectory) continue;
    if (!IsTempNameOf(e.name, name) && !EqualsIgnoreAsciiCase(e.name, legacy_temp)) {
      continue;
    }
    (void)fs->RemoveFile(has_dir ? JoinPath(dir, e.name) : e.name);  // best effort, see above
  }
}

Status ReadWholeFile(FileSystem* fs, const std::string& path, std::string* bytes) {
  uint64_t size = 0;
  Status s = fs->GetFileSize(path, &size);
  if (!s.ok()) return s;
  std::unique_ptr<ReadableFile> file;
  s = fs->OpenForRead(path, &file);
  if (!s.ok()) return s;
  // Read straight into the result; a file that grew since its size was
  // taken is read to its end.
  std::string out(size, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() + 4096);
    size_t got = 0;
    s = file->ReadAt(filled, out.size() - filled, out.data() + filled, &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    filled += got;
  }
  out.resize(filled);
  *bytes = std::move(out);
  return Status::Ok();
}

bool CodeAsInt16(std::string_view field, int16_t* value) {
  double v = std::round(NumericValue(field));  // halves away from zero
  if (!(v >= -32768.0 && v <= 32767.0)) return false;
  *value = static_cast<int16_t>(v);
  return true;
}

}  // namespace ver4
