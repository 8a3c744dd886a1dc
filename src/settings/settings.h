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

// The setting of the file `name` in `settings_dir`: the first field of the
// second line. Empty when the file is absent, empty, has no second line or
// cannot be read. A missing file is created empty where that is possible,
// unless `missing` says otherwise.
Setting ReadSetting(FileSystem* fs, const std::string& settings_dir, const std::string& name,
                    MissingSetting missing = MissingSetting::kLeaveEmptyFile);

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
