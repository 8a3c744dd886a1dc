// The older release's side of a test drive: the settings files and small
// soil-name masters.
#pragma once

#include <string>
#include <string_view>

#include "testing/scratch.h"

namespace ver4::test {

// A master line as the older release writes it: the code, the name cut or
// padded to 20 bytes, four empty fields, CR LF.
std::string MasterLine(const std::string& code, const std::string& name);

// Writes the settings files into dir/<settings> ("" for dir itself):
// Vuzure32.ini naming the current release's folder (C:\PAT\) and, unless
// old_dir is empty, Vuzure.ini naming old_dir as the older release's folder,
// ended by a separator as a folder there is.
void WriteSettings(const ScratchDir& dir, std::string_view settings, std::string_view old_dir);

// Writes dir/settings/Vuzure32.ini and dir/settings/Vuzure.ini (naming
// dir/old as the older release's folder) and, in dir/old, the masters
// MAJIRI.TXT (001 礫混じり), SHITU.TXT (001 砂質), KISHITU.TXT (5000 粘土)
// and KONNYU.TXT (0001 貝殻).
void WriteOldRelease(const ScratchDir& dir);

}  // namespace ver4::test
