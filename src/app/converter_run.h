// The insides of Converter's run, private to app/: the front ends see only
// converter.h. The run scans the root, takes the masters' folder, then
// converts the data sets one by one, each committed (on a thread of its
// own, when it can) while the next one is converted.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/converter.h"
#include "convert/run_record.h"
#include "platform/file_system.h"
#include "platform/thread_starter.h"

namespace ver4 {

// The record a run keeps for an undo (Converter::set_undo_record): the
// store its data sets' records go into under the run's id, or why none
// can be written (every data set then fails).
struct RunRecording {
  std::unique_ptr<RunRecordStore> store;
  std::string id;
  std::string absolute_root;  // the run's root as an absolute path
  Status problem;
};

// What a run takes from its converter.
struct RunSetup {
  ConvertContext* ctx = nullptr;
  ThreadStarter* threads = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // set by RequestCancel
  int scan_threads = 0;                       // 0: the scan's own choice
  bool overlap_commits = true;
  // Null: nothing is recorded.
  const RunRecording* recording = nullptr;
};

// The data sets under `root`, each handed to `found` in the order a run
// converts them. The report has the scan's error, `found`, the folders that
// could not be looked at (`unscanned`, a warning each), and `cancelled` when
// a cancel stopped the scan; the caller clears the cancel.
RunReport ScanDataSets(const RunSetup& setup, const std::string& root,
                       const std::function<void(const std::string&)>& found,
                       const std::function<void(const RunProgress&)>& progress);

// Takes the masters' folder's lock into *lock, waiting as the callbacks
// say. False when the run must not go on: report's error set, or its
// cancel (a cancel while waiting). Warnings for a folder that is gone or
// cannot be locked go into report's warnings, and the run goes on.
bool TakeMastersFolder(const RunSetup& setup, const RunCallbacks& callbacks,
                       std::unique_ptr<FileLock>* lock, RunReport* report);

// The run within the masters' lock, without its log: the scan, each data
// set converted and committed in the scan's order, those another run had
// in hand tried again, then the masters checked for codes that another
// program's save took away. However it ends (every data set done, a
// cancel, the scan's error), it ends the same way: the commit under way
// finishes and is reported, a conversion not yet announced is dropped, and
// the masters are checked.
RunReport ConvertAll(const RunSetup& setup, const std::string& root, const RunCallbacks& callbacks);

}  // namespace ver4
