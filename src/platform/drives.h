// The drives a user can pick as the place to convert: drive letters on
// Windows, mounted volumes' root directories elsewhere.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace ver4 {

struct DriveInfo {
  std::string root;   // what a run scans: "C:\\", or "/media/usb"
  std::string label;  // as users know it: "c: [Windows]", or "/media/usb [sdb1]"
};

class Drives {
 public:
  virtual ~Drives() = default;
  // The drives of the machine, in the platform's order.
  virtual std::vector<DriveInfo> List() = 0;
  // The root of the drive that holds the current directory; "" if unknown.
  virtual std::string Current() = 0;
  // Makes `root` (a drive, or any folder) the current directory; an error
  // when it cannot be entered, such as a card reader without a card.
  virtual Status MakeCurrent(const std::string& root) = 0;
};

// The drives of this machine.
Drives* RealDrives();

}  // namespace ver4
