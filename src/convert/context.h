// What the converters of a run share: the file system, the settings, the
// older release's directory and the soil-name masters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "masters/konnyu_table.h"
#include "masters/registration.h"
#include "platform/file_system.h"
#include "records/record_reader.h"
#include "settings/settings.h"

namespace ver4 {

struct ConvertContext {
  explicit ConvertContext(FileSystem* fs)
      : fs(fs), registry(std::make_unique<SoilNameRegistry>(fs)) {}

  // Forgets what the last run knew of the masters: the lines it wrote and
  // the codes it gave out hold only while its lock on the masters' folder
  // does. The user (or the older release) may change the masters before
  // the next run, which must then read them as a fresh program would.
  void BeginRun() { registry = std::make_unique<SoilNameRegistry>(fs); }

  // An item list as last read, with the stamp of its file.
  struct ItemListMemo {
    FileStamp stamp;
    std::vector<std::string> names;
  };

  FileSystem* fs;
  std::string settings_dir;  // where the settings files are read
  std::string OldPatDir;     // the older release's directory, joined directly to names
  KonnyuTable konnyu;        // `KonnyuTable`, loaded at start-up
  // The masters as this run has read and changed them (BeginRun).
  std::unique_ptr<SoilNameRegistry> registry;
  // The files read for every data set that has X6.txt: Vuzure.ini and the
  // item lists. Each is read again only when it changed on disk
  // (FileStamp), so they cost a look each, not a read each.
  SettingMemo old_setting;
  ItemListMemo l9;
  ItemListMemo l22;
  // The reader of the record steps (RunRecordStep), kept so that its buffer
  // is made once per run, not once per step. One step at a time uses it.
  RecordReader reader;
};

}  // namespace ver4
