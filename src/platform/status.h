// The one error value of the system: what went wrong, with which file, in
// words a user can act on.
#pragma once

#include <string>
#include <utility>

namespace ver4 {

class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kIoError, kInvalid, kBusy, kUnsupported };

  Status() = default;

  static Status Ok() { return Status(); }
  // The file does not exist.
  static Status NotFound(std::string file, std::string reason) {
    return Status(Code::kNotFound, std::move(file), std::move(reason));
  }
  // The file exists (or should be created) but cannot be read or written.
  static Status IoError(std::string file, std::string reason) {
    return Status(Code::kIoError, std::move(file), std::move(reason));
  }
  // The file can be read but its content cannot be used.
  static Status Invalid(std::string file, std::string reason) {
    return Status(Code::kInvalid, std::move(file), std::move(reason));
  }

  // Another holder (another run) has what was asked for; trying again
  // later may succeed.
  static Status Busy(std::string file, std::string reason) {
    return Status(Code::kBusy, std::move(file), std::move(reason));
  }
  // What was asked cannot be done in this place at all, whatever stands at
  // the name: a lock on a drive that has none, a new file in a folder that
  // is read-only. Nothing there is in anyone's way.
  static Status Unsupported(std::string file, std::string reason) {
    return Status(Code::kUnsupported, std::move(file), std::move(reason));
  }

  bool ok() const { return code_ == Code::kOk; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsBusy() const { return code_ == Code::kBusy; }
  bool IsUnsupported() const { return code_ == Code::kUnsupported; }
  Code code() const { return code_; }
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }

  // "file: reason", or "OK".
  std::string ToString() const {
    if (ok()) return "OK";
    if (file_.empty()) return reason_;
    return file_ + ": " + reason_;
  }

 private:
  Status(Code code, std::string file, std::string reason)
      : code_(code), file_(std::move(file)), reason_(std::move(reason)) {}

  Code code_ = Code::kOk;
  std::string file_;
  std::string reason_;
};

// Something a run did differently from what the user may expect, without
// failing: a word not registered, a table not loaded.
struct Warning {
  std::string file;
  std::string message;  // UTF-8; a word it names is shown decoded
  // The Shift-JIS bytes of the word the message names, if any, for the
  // report to give them exactly.
  std::string word = {};

  std::string ToString() const { return file.empty() ? message : file + ": " + message; }
};

}  // namespace ver4
