// The run's report in JSON, written to its file as the run goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/converter.h"
#include "platform/file_system.h"
#include "platform/pending_file.h"

namespace ver4 {

// How a run ended, as its report closes with it.
struct ReportEnd {
  std::string text;  // the result line
  size_t found = 0;
  size_t converted = 0;
  size_t failed = 0;  // revoked data sets apart
  size_t revoked = 0;
  size_t passed_over = 0;
  size_t unscanned = 0;
  bool cancelled = false;
  size_t warned = 0;
  std::vector<AddedWord> added_words;  // a dry run's
  std::vector<Warning> warnings;       // the start-up's, then the run's
  std::string run_id;                  // "" when the run keeps no record
};

// The end of `run` as its report tells it, the start-up's warnings first.
ReportEnd EndOf(const RunReport& run, const std::vector<Warning>& startup_warnings);

// The JSON report, written as the run goes: each data set is appended when
// its result is known, so a run of any size holds none of them, and the file
// appears under its name only when it is complete. A stop at once finishes
// it from another thread while the run may still be adding to it: every
// call is taken one at a time, and once it is finished nothing more goes in.
// README.md gives its fields.
class ReportWriter {
 public:
  Status Open(FileSystem* fs, const std::string& path, const std::string& root, bool dry_run);

  void Add(const DataSetResult& d);

  // Ends the report and puts it in place; nothing when it was never opened
  // or is already ended.
  Status Finish(const ReportEnd& end);

  // The report is not to be written: its temporary file goes.
  void Discard();

 private:
  std::mutex mu_;  // guards all below
  std::unique_ptr<PendingFile> file_;
  size_t count_ = 0;
  bool ended_ = false;
  std::chrono::steady_clock::time_point began_;
};

}  // namespace ver4
