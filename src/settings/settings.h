// The two settings files of the older and newer release, in the settings
// directory (the Windows system directory, elsewhere see
// FileSystem::SettingsDirectory). Each holds a first line of any content and
// the value as the first field of its second line, in Shift-JIS.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace ver4 {

inline constexpr char kNewSettingsFile[] = "Vuzure32.ini";
inline constexpr char kOldSettingsFile[] = "Vuzure.ini";

// What stood at a file's name when it was read, to tell cheaply whether a
// file read for every data set (a setting, an item list) must be read
// again: it is reused while the exact name it was looked for by holds a
// regular file of the same identity, size and modification time. Anything
// else (the file changed, moved, replaced or gone, found only under another
// letter case, a link, a file system without identities, a file changed so
// lately that a change within the same tick of its clock would not show) is
// read again, so a run sees every change a user makes to it.
class FileStamp {
 public:
  // Takes the stamp of `path` as it stands now, before it is read: a change
  // made while it is read is then seen at the next look.
  void Take(FileSystem* fs, const std::string& path);
  // True when `path` is the name stamped and stands as it did then.
  bool Unchanged(FileSystem* fs, const std::string& path) const;
  void Clear() { valid_ = false; }

 private:
  std::string path_;
  FileInfo info_;
  bool valid_ = false;
};

// What a missing settings file becomes.
enum class MissingSetting {
  // An empty file is left where it belongs, for the user to fill in, as
  // the older release leaves one.
  kLeaveEmptyFile,
  // Nothing is made: a dry run changes nothing anywhere.
  kLeaveAlone,
};

// One setting as read.
struct Setting {
  std::string file;   // the settings file: the name found, else the name looked for
  std::string bytes;  // the value's Shift-JIS bytes, blanks at both ends removed
  std::string value;  // those bytes as a native path text; empty when unset
};

// A setting as last read, with the stamp of its file (ReadSetting).
struct SettingMemo {
  FileStamp stamp;
  Setting setting;
};

// The setting of the file `name` in `settings_dir`: the first field of the
// second line. Empty when the file is absent, empty, has no second line or
// cannot be read. A missing file is created empty where that is possible,
// unless `missing` says otherwise. With `memo`, a file that stands as it did
// when the memo was made is not read again: the memo's setting is returned.
Setting ReadSetting(FileSystem* fs, const std::string& settings_dir, const std::string& name,
                    MissingSetting missing = MissingSetting::kLeaveEmptyFile,
                    SettingMemo* memo = nullptr);

// The current release's pattern directory (`NewPatDir`); empty when unset.
inline std::string ReadNewPatDir(FileSystem* fs, const std::string& settings_dir,
                                 MissingSetting missing = MissingSetting::kLeaveEmptyFile) {
  return ReadSetting(fs, settings_dir, kNewSettingsFile, missing).value;
}

// The older release's directory (`OldPatDir`), joined directly to master file
// names, so a usable value ends with a separator; empty when unset.
inline std::string ReadOldPatDir(FileSystem* fs, const std::string& settings_dir,
                                 MissingSetting missing = MissingSetting::kLeaveEmptyFile) {
  return ReadSetting(fs, settings_dir, kOldSettingsFile, missing).value;
}

}  // namespace ver4
