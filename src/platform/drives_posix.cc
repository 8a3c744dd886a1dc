// Drives on POSIX systems: the mounted file systems that hold files a user
// keeps, read from the mount table.
#include <mntent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/posix_error.h"

namespace ver4 {

namespace {

// Kernel and memory file systems: nothing a user converts lives there.
bool IsSystemFileSystem(std::string_view type) {
  static const std::set<std::string_view> kTypes = {
      "proc",       "sysfs",    "devtmpfs", "devpts",   "cgroup",      "cgroup2",
      "securityfs", "pstore",   "bpf",      "debugfs",  "tracefs",     "mqueue",
      "hugetlbfs",  "configfs", "fusectl",  "autofs",   "binfmt_misc", "efivarfs",
      "rpc_pipefs", "nsfs",     "overlay",  "squashfs", "ramfs",       "tmpfs",
  };
  return kTypes.count(type) > 0;
}

class PosixDrives : public Drives {
 public:
  std::vector<DriveInfo> List() override {
    std::vector<DriveInfo> drives;
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (table == nullptr) table = ::setmntent("/etc/mtab", "r");
    if (table == nullptr) return {{"/", "/"}};
    std::set<std::string> seen;
    while (const struct mntent* m = ::getmntent(table)) {
      if (IsSystemFileSystem(m->mnt_type) || m->mnt_dir[0] != '/') continue;
      if (!seen.insert(m->mnt_dir).second) continue;
      std::string device = m->mnt_fsname;
      size_t slash = device.rfind('/');
      if (slash != std::string::npos) device = device.substr(slash + 1);
      drives.push_back({m->mnt_dir, std::string(m->mnt_dir) + " [" + device + "]"});
    }
    ::endmntent(table);
    if (drives.empty()) drives.push_back({"/", "/"});
    return drives;
  }

  std::string Current() override {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return "";
    // The mount point that holds the current directory: the longest prefix.
    const std::string cwd = buf;
    std::string best;
    for (const DriveInfo& d : List()) {
      const std::string& r = d.root;
      bool holds =
          r == "/" || cwd == r || (cwd.compare(0, r.size(), r) == 0 && cwd[r.size()] == '/');
      if (holds && r.size() >= best.size()) best = r;
    }
    return best;
  }

  Status MakeCurrent(const std::string& root) override {
    if (::chdir(root.c_str()) != 0) return PosixError(root, errno);
    return Status::Ok();
  }
};

}  // namespace

Drives* RealDrives() {
  // Holds no state; one instance serves the whole process.
  static PosixDrives drives;
  return &drives;
}

}  // namespace ver4
