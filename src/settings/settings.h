// The two settings files of the older and newer release, in the settings
// directory (the Windows system directory, elsewhere see
// FileSystem::SettingsDirectory). Each holds a first line of any content and
// the value as the first field of its second line.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace ver4 {

inline constexpr char kNewSettingsFile[] = "Vuzure32.ini";
inline constexpr char kOldSettingsFile[] = "Vuzure.ini";

// The value of the settings file `name` in `settings_dir`: the first field of
// the second line with the blanks at both ends removed, decoded to a native
// path text. Empty when the file is absent, empty, has no second line or
// cannot be read. A missing file is created empty, where that is possible.
std::string ReadSettingValue(FileSystem* fs, const std::string& settings_dir,
                             const std::string& name);

// The current release's pattern directory (`NewPatDir`); empty when unset.
inline std::string ReadNewPatDir(FileSystem* fs, const std::string& settings_dir) {
  return ReadSettingValue(fs, settings_dir, kNewSettingsFile);
}

// The older release's directory (`OldPatDir`), joined directly to master file
// names, so a usable value ends with a separator; empty when unset.
inline std::string ReadOldPatDir(FileSystem* fs, const std::string& settings_dir) {
  return ReadSettingValue(fs, settings_dir, kOldSettingsFile);
}

}  // namespace ver4
