#include "settings/settings.h"

#include <memory>

#include "platform/text_codec.h"
#include "records/fields.h"
#include "records/record_reader.h"
#include "records/text_reader.h"

namespace ver4 {

std::string ReadSettingValue(FileSystem* fs, const std::string& settings_dir,
                             const std::string& name) {
  const std::string exact = JoinPath(settings_dir, name);
  std::string path;
  Status s = fs->ResolveName(exact, &path);
  if (!s.ok()) {
    // An empty settings file is left where the value belongs, for the user
    // to fill in; only where nothing of that name exists (a folder that
    // cannot be listed may still hold one), and only where it can be written.
    uint64_t size = 0;
    std::unique_ptr<WritableFile> file;
    if (s.IsNotFound() && fs->GetFileSize(exact, &size).IsNotFound() &&
        fs->CreateNewWritable(exact, &file).ok()) {
      (void)file->Close();  // a courtesy to the user: failing to leave it loses nothing
    }
    return "";
  }
  TextReader in;
  if (!OpenTextFile(fs, path, &in).ok()) return "";
  std::string first_line;
  std::string value;
  if (!in.ReadLine(&first_line) || !in.ReadField(&value)) return "";
  return DecodeSettingsText(Trim(value));
}

}  // namespace ver4
