#include "testing/old_release.h"

#include "platform/file_system.h"

namespace ver4::test {

std::string MasterLine(const std::string& code, const std::string& name) {
  return code + "," + (name + std::string(20, ' ')).substr(0, 20) + ",    ,    ,    ,    \r\n";
}

void WriteOldRelease(const ScratchDir& dir) {
  dir.Write("settings/Vuzure32.ini", "[VUZURE]\r\nC:\\PAT\\\r\n");
  dir.Write("settings/Vuzure.ini", "[VUZURE]\r\n" + dir.Path("old") + kPathSeparator + "\r\n");
  dir.Write("old/MAJIRI.TXT", MasterLine(" 001", Sj("礫混じり")));
  dir.Write("old/SHITU.TXT", MasterLine(" 001", Sj("砂質")));
  dir.Write("old/KISHITU.TXT", MasterLine("5000", Sj("粘土")));
  dir.Write("old/KONNYU.TXT", MasterLine("0001", Sj("貝殻")));
}

}  // namespace ver4::test
