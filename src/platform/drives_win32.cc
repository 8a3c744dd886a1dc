// Drives on Windows: the drive letters, each with the name users know it by.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/wide_text.h"

namespace ver4 {

namespace {

// Without this, a drive without its medium opens a system dialog box
// ("There is no disk in the drive") instead of failing.
class QuietErrors {
 public:
  QuietErrors() : old_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
  ~QuietErrors() { SetErrorMode(old_); }

 private:
  UINT old_;
};

class Win32Drives : public Drives {
 public:
  std::vector<DriveInfo> List() override {
    QuietErrors quiet;
    std::vector<DriveInfo> drives;
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
      if ((mask & (1u << i)) == 0) continue;
      const wchar_t letter = static_cast<wchar_t>(L'A' + i);
      const wchar_t root[] = {letter, L':', L'\\', L'\0'};
      std::string label = std::string(1, static_cast<char>('a' + i)) + ":";
      UINT type = GetDriveTypeW(root);
      if (type == DRIVE_REMOTE) {
        // A network drive is known by the share it stands for.
        wchar_t remote[MAX_PATH + 1];
        DWORD size = MAX_PATH;
        const wchar_t local[] = {letter, L':', L'\0'};
        if (WNetGetConnectionW(local, remote, &size) == NO_ERROR) {
          label += " [" + Utf8FromWide(remote) + "]";
        }
      } else if (type == DRIVE_FIXED || type == DRIVE_RAMDISK) {
        // Only drives that always have a medium are asked for their name:
        // asking a floppy or card reader can take seconds.
        wchar_t name[MAX_PATH + 1];
        if (GetVolumeInformationW(root, name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr,
                                  0) &&
            name[0] != L'\0') {
          label += " [" + Utf8FromWide(name) + "]";
        }
      }
      drives.push_back({Utf8FromWide(root), label});
    }
    return drives;
  }

  std::string Current() override {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buf);
    if (n < 2 || n > MAX_PATH || buf[1] != L':') return "";
    const wchar_t root[] = {static_cast<wchar_t>(towupper(buf[0])), L':', L'\\', L'\0'};
    return Utf8FromWide(root);
  }

  Status MakeCurrent(const std::string& root) override {
    QuietErrors quiet;
    if (!SetCurrentDirectoryW(WideFromUtf8(root).c_str())) {
      return Status::IoError(
          root, "ドライブまたはフォルダを開けません（準備ができていない可能性があります）");
    }
    return Status::Ok();
  }
};

}  // namespace

Drives* RealDrives() {
  // Holds no state; one instance serves the whole process.
  static Win32Drives drives;
  return &drives;
}

}  // namespace ver4
