// A new file written under a temporary name in the directory of its final
// name, flushed, and moved over the final name in one step. Until it is moved
// the final name is untouched; a pending file that is dropped removes its
// temporary file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace ver4 {

// Temporary files are named kTempPrefix + final name + kTempSuffix, in the
// directory of the final name; no input or output has a name like it.
inline constexpr std::string_view kTempPrefix = "~v4c-";
inline constexpr std::string_view kTempSuffix = ".tmp";

// The temporary name for the final name `name`.
std::string TempNameFor(std::string_view name);
// True for a name that TempNameFor can give.
bool IsTempName(std::string_view name);

class PendingFile {
 public:
  // Creates the pending file for final_path, with its temporary file beside
  // it under TempNameFor's name.
  static Status CreateBeside(FileSystem* fs, std::string final_path,
                             std::unique_ptr<PendingFile>* out);
  // Creates temp_path (replacing a file left there earlier) for final_path.
  static Status Create(FileSystem* fs, std::string final_path, std::string temp_path,
                       std::unique_ptr<PendingFile>* out);
  ~PendingFile();

  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  Status Append(std::string_view data);
  // Flushes the data to the device and closes the temporary file.
  // REQUIRES: called once, before MoveIntoPlace.
  Status Finish();
  // Moves the finished temporary file over the final name. Refused (the
  // earlier error is returned) when an Append or Finish failed, so a partly
  // written file never replaces the final one.
  Status MoveIntoPlace();
  // Removes the temporary file (if it is still there).
  void Discard();

  const std::string& final_path() const { return final_path_; }
  const std::string& temp_path() const { return temp_path_; }
  // Bytes appended so far.
  uint64_t size() const { return size_; }

 private:
  PendingFile(FileSystem* fs, std::string final_path, std::string temp_path,
              std::unique_ptr<WritableFile> file);

  FileSystem* fs_;
  std::string final_path_;
  std::string temp_path_;
  std::unique_ptr<WritableFile> file_;
  uint64_t size_ = 0;
  bool done_ = false;
  Status failure_;  // the first failed Append or Finish
};

}  // namespace ver4
