#include "app/settings.h"

#include <memory>

#include "platform/text_codec.h"
#include "records/fields.h"
#include "records/record_reader.h"
#include "records/text_reader.h"

namespace ver4 {

std::string ReadSettingValue(FileSystem* fs, const std::string& settings_dir,
                             const std::string& name) {
  std::string path;
  if (!fs->ResolveName(JoinPath(settings_dir, name), &path).ok()) {
    // An empty settings file is left where the value belongs, for the user
    // to fill in. Where the directory cannot be written, nothing happens.
    std::unique_ptr<WritableFile> file;
    if (fs->CreateFile(JoinPath(settings_dir, name), &file).ok()) file->Close();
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
