#include "settings/settings.h"

#include <memory>

#include "platform/text_codec.h"
#include "records/fields.h"
#include "records/record_reader.h"
#include "records/text_reader.h"

namespace ver4 {

Setting ReadSetting(FileSystem* fs, const std::string& settings_dir, const std::string& name,
                    MissingSetting missing) {
  Setting setting;
  setting.file = JoinPath(settings_dir, name);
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
  TextReader in;
  if (!OpenTextFile(fs, path, &in).ok()) return setting;
  std::string first_line;
  std::string value;
  if (!in.ReadLine(&first_line) || !in.ReadField(&value)) return setting;
  setting.bytes = Trim(value);
  setting.value = DecodeSettingsText(setting.bytes);
  return setting;
}

}  // namespace ver4
