#include "settings/settings.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/text_codec.h"
#include "records/fields.h"
#include "records/record_reader.h"
#include "records/text_reader.h"

namespace ver4 {

namespace {

// How long ago a file must have been last changed for its stamp to count.
// A file system keeps a file's time to a tick of its own (a few
// milliseconds, two seconds on FAT), so a file changed again within the
// tick of its last change, to the same size, would keep its time; one
// whose time lies this far back cannot have been changed since unseen.
constexpr int64_t kSettledNs = 3'000'000'000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void FileStamp::Take(FileSystem* fs, const std::string& path) {
  valid_ = fs->GetFileInfo(path, &info_).ok() && info_.kind == EntryKind::kFile &&
           info_.has_identity && info_.mtime_ns <= NowNs() - kSettledNs;
  path_ = path;
}

bool FileStamp::Unchanged(FileSystem* fs, const std::string& path) const {
  if (!valid_ || path != path_) return false;
  // The exact name found the file, and it still does: no other letter case
  // can win over it.
  FileInfo now;
  return fs->GetFileInfo(path, &now).ok() && now.SameAs(info_);
}

Setting ReadSetting(FileSystem* fs, const std::string& settings_dir, const std::string& name,
                    MissingSetting missing, SettingMemo* memo) {
  Setting setting;
  setting.file = JoinPath(settings_dir, name);
  if (memo != nullptr) {
    if (memo->stamp.Unchanged(fs, setting.file)) return memo->setting;
    memo->stamp.Clear();
  }
  std::string path;
  Status s = fs->ResolveName(setting.file, &path);
  if (!s.ok()) {
    // An empty settings file is left where the value belongs, for the user
    // to fill in; only where nothing of that name exists (a folder that
    // cannot be listed may still hold one), and only where it can be written.
    uint64_t size = 0;
    std::unique_ptr<WritableFile> file;
    if (missing == MissingSetting::kLeaveEmptyFile && s.IsNotFound() &&
        fs->GetFileSize(setting.file, &size).IsNotFound() &&
        fs->CreateNewWritable(setting.file, &file).ok()) {
      (void)file->Close();  // a courtesy to the user: failing to leave it loses nothing
    }
    return setting;
  }
  setting.file = path;
  // Only a file found under the exact name looked for is stamped: one
  // found under another letter case could lose to a file made under the
  // exact name.
  FileStamp stamp;
  if (memo != nullptr && path == JoinPath(settings_dir, name)) stamp.Take(fs, path);
  TextReader in;
  if (!OpenTextFile(fs, path, &in).ok()) return setting;
  std::string first_line;
  std::string value;
  if (in.ReadLine(&first_line) && in.ReadField(&value)) {
    setting.bytes = Trim(value);
    setting.value = DecodeSettingsText(setting.bytes);
  }
  // A file that holds no value yet is as good as one that does: it is read
  // again only when it changes.
  if (memo != nullptr && in.status().ok()) {
    memo->stamp = stamp;
    memo->setting = setting;
  }
  return setting;
}

}  // namespace ver4
