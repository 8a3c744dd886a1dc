// The record input of the converters: a record is a fixed number of fields,
// read wherever they stand across lines.
//
//   RecordReader in;
//   bool present;
//   if (!ds.OpenIfPresent("X1.TXT", &in, &present).ok()) ...;   // DataSet
//   while (in.ReadRecord(4)) { use in.Field(2) ... }
//   if (!in.status().ok()) ...;
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "records/text_reader.h"

namespace ver4 {

class RecordReader {
 public:
  static constexpr int kMaxFields = 100;
  static constexpr int kEnd = -999;

  RecordReader() = default;

  // Starts reading `file` of `size` bytes; `path` names it in errors. Clears
  // FieldBuf: no value of an earlier file survives. Whether a file is there
  // to be read at all is the caller's decision (DataSet::OpenIfPresent).
  void Open(std::unique_ptr<ReadableFile> file, uint64_t size, std::string path);

  // Reads the next record of n fields (1..kMaxFields) into FieldBuf[1..n] and
  // notes the 1-based position where it began (record_start). At the end of
  // the input (fewer than two bytes left, or no input open) notes kEnd,
  // changes nothing else and returns false; so does an error (status()).
  // Fields that the end of the file cuts off keep their previous values.
  bool ReadRecord(int n);

  void Close() { in_.Close(); }

  // FieldBuf[i], 1-based.
  const std::string& Field(int i) const { return FieldBuf[i]; }
  // Where the last record read began, or kEnd.
  int64_t record_start() const { return record_start_; }
  // The 1-based line where the last record began, for messages (the file is
  // read again up to there).
  uint64_t RecordLine() { return record_start_ > 0 ? in_.LineAt(record_start_) : 0; }
  const std::string& path() const { return in_.path(); }

  // The first error of the open file: it cannot be read, or a field is too
  // large for memory (ReadRecord then returns false).
  const Status& status() const { return in_.status(); }

  std::array<std::string, kMaxFields + 1> FieldBuf;  // entry 0 unused

 private:
  TextReader in_;
  int64_t record_start_ = kEnd;
};

// Opens `path` for reading as text; NotFound when it is absent.
Status OpenTextFile(FileSystem* fs, const std::string& path, TextReader* reader);

}  // namespace ver4
