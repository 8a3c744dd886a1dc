/*
 * Writes the settings files and master files that stand in for an installed older release, all
 * through ScratchDir::Write, which makes the folders on the way.
 */
#include "testing/old_release.h"

#include "platform/file_system.h"

namespace ver4::test {

std::string MasterLine(const std::string& code, const std::string& name) {
  // Pads first and cuts second, so any length gives 20 bytes: 礫混じり is 8 bytes in Shift-JIS and
  // gets 12 spaces.
  return code + "," + (name + std::string(20, ' ')).substr(0, 20) + ",    ,    ,    ,    \r\n";
}

void WriteSettings(const ScratchDir& dir, std::string_view settings, std::string_view old_dir) {
  const std::string in = settings.empty() ? "" : std::string(settings) + "/";
  dir.Write(in + "Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
  if (old_dir.empty()) return;
  std::string folder(old_dir);
  // back() needs a non-empty text, which the return above ensures.
  if (!IsPathSeparator(folder.back())) folder += kPathSeparator;
  dir.Write(in + "Vuzure.ini", "[VUZURE]\r\n" + folder + "\r\n");
}

void WriteOldRelease(const ScratchDir& dir) {
  WriteSettings(dir, "settings", dir.Path("old"));
  dir.Write("old/MAJIRI.TXT", MasterLine(" 001", Sj("礫混じり")));
  dir.Write("old/SHITU.TXT", MasterLine(" 001", Sj("砂質")));
  dir.Write("old/KISHITU.TXT", MasterLine("5000", Sj("粘土")));
  dir.Write("old/KONNYU.TXT", MasterLine("0001", Sj("貝殻")));
}

}  // namespace ver4::test
