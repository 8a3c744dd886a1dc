// The record input of the converters: a record is a fixed number of fields,
// read wherever they stand across lines.
//
//   RecordReader in(fs);
//   bool present;
//   if (!in.OpenIfPresent(path, &present).ok()) ...;
//   while (in.ReadRecord(4)) { use in.Field(2) ... }
//   if (!in.status().ok()) ...;
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "records/text_reader.h"

namespace ver4 {

class RecordReader {
 public:
  static constexpr int kMaxFields = 100;
  static constexpr int kEnd = -999;

  explicit RecordReader(FileSystem* fs) : fs_(fs) {}

  // Opens `path` when the file exists and has at least one byte (*present is
  // true). A file of zero bytes is deleted and an absent one stays absent
  // (*present is false). The size is taken without opening the file for
  // writing; a file with content that cannot be opened is an error and is
  // never deleted. Clears FieldBuf: no value of an earlier file survives.
  Status OpenIfPresent(const std::string& path, bool* present);

  // Reads the next record of n fields (1..kMaxFields) into FieldBuf[1..n] and
  // sets RecordPos[slot] to the 1-based position where it began. At the end
  // of the input (fewer than two bytes left, or no input open) sets
  // RecordPos[slot] to kEnd, changes nothing else and returns false. Fields
  // that the end of the file cuts off keep their previous values.
  bool ReadRecord(int n, int slot = 2);

  void Close() { in_.Close(); }

  // FieldBuf[i], 1-based.
  const std::string& Field(int i) const { return FieldBuf[i]; }

  // The first read error of the open file (ReadRecord then returns false).
  const Status& status() const { return in_.status(); }

  std::array<std::string, kMaxFields + 1> FieldBuf;  // entry 0 unused
  std::array<int64_t, 21> RecordPos{};

 private:
  FileSystem* fs_;
  TextReader in_;
};

// Opens `path` for reading as text; NotFound when it is absent.
Status OpenTextFile(FileSystem* fs, const std::string& path, TextReader* reader);

}  // namespace ver4
