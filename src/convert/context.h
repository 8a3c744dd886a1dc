// What the converters of a run share: the file system, the settings, the
// older release's directory and the soil-name masters.
#pragma once

#include <string>
#include <vector>

#include "masters/konnyu_table.h"
#include "masters/registration.h"
#include "platform/file_system.h"

namespace ver4 {

struct ConvertContext {
  explicit ConvertContext(FileSystem* fs) : fs(fs), registry(fs) {}

  FileSystem* fs;
  std::string settings_dir;  // where the settings files are read
  std::string OldPatDir;     // the older release's directory, joined directly to names
  KonnyuTable konnyu;        // `KonnyuTable`, loaded at start-up
  SoilNameRegistry registry;
};

}  // namespace ver4
