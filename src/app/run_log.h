// The run log: every run, from the window or the command line, appends a
// plain-text record of what it did (when, the root, each data set with its
// outcome, the warnings and failures), so a user can always find out later
// what was converted, and where. The file is kept to a bounded size: when
// it grows past kRotateBytes it becomes "<name>.1", the older ones move one
// up ("<name>.1" to "<name>.2" ...), the one past kKeptRotations goes, and a
// new file starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace ver4 {

struct DataSetResult;
struct RunReport;

class RunLog {
 public:
  static constexpr uint64_t kRotateBytes = 1024 * 1024;
  static constexpr int kKeptRotations = 5;
  static constexpr char kFileName[] = "ver4conv.log";

  // The log of this user: StateDirectory()/ver4conv.log; "" when the
  // platform has no such directory.
  static std::string DefaultPath(FileSystem* fs);

  // REQUIRES: fs outlives this object.
  RunLog(FileSystem* fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Starts the record of a run over `root` (a dry run's says so), making the
  // log's folder when it is missing. Errors name the log file.
  Status Begin(const std::string& root, bool dry_run = false);
  // Records one data set. A record that cannot be written is returned by End.
  void Add(const DataSetResult& result);
  // Records one line of the run's own (its id, an old record removed).
  void Note(const std::string& line);
  // Records the warnings of the start-up and of the run, the words it added
  // to the masters, and the run's result, and closes the file.
  Status End(const std::vector<Warning>& startup_warnings, const RunReport& report);

 private:
  // Writes `text`; moves a full log aside first.
  void Write(const std::string& text);
  Status Open();

  FileSystem* fs_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  uint64_t size_ = 0;  // of the open file, as far as this run knows
  Status status_;      // the first failure of this record
  bool dry_run_ = false;
};

}  // namespace ver4
