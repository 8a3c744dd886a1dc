// The record input of the converters: a record is a fixed number of fields,
// read wherever they stand across lines.
//
//   RecordReader in;
//   bool present;
//   if (!ds.OpenIfPresent("X1.TXT", &in, &present).ok()) ...;   // DataSet
//   while (in.ReadRecord(4)) { use in.Field(2) ... }   // views, valid until the next read
//   if (!in.status().ok()) ...;
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "records/text_reader.h"

namespace ver4 {

class RecordReader {
 public:
  static constexpr int kMaxFields = 100;
  static constexpr int kEnd = -999;

  RecordReader() = default;

  // Starts reading `file` of `size` bytes; `path` names it in errors. Clears
  // the field buffer: no value of an earlier file survives. Whether a file is
  // there to be read at all is the caller's decision (DataSet::OpenIfPresent).
  void Open(std::unique_ptr<ReadableFile> file, uint64_t size, std::string path);

  // Reads the next record of n fields (1..kMaxFields) into the field buffer
  // (FieldBuf), entries 1..n, and notes the 1-based position where it began
  // (record_start). At the end of the input (fewer than two bytes left, or
  // no input open) notes kEnd, changes nothing else and returns false; so
  // does an error (status()). Fields that the end of the file cuts off keep
  // their previous values, and so do the entries above n.
  bool ReadRecord(int n);

  void Close() { in_.Close(); }

  // Entry i of the field buffer, 1-based (1..kMaxFields). The view holds
  // until the next ReadRecord, RecordLine or Open: a step that keeps a field
  // longer copies it.
  std::string_view Field(int i) const {
    const Record& r = records_[current_];
    return i <= r.count ? r.field[i] : std::string_view();
  }
  // Where the last record read began, or kEnd.
  int64_t record_start() const { return record_start_; }
  // The 1-based line where the last record began, for messages: the file is
  // read again up to there, and the views of Field go.
  uint64_t RecordLine() { return record_start_ > 0 ? in_.LineAt(record_start_) : 0; }
  const std::string& path() const { return in_.path(); }

  // The first error of the open file: it cannot be read, or a field is too
  // large for memory (ReadRecord then returns false).
  const Status& status() const { return in_.status(); }

 private:
  // A record's fields. A record that stands wholly in the read buffer, as
  // most do, is views into it; any other is copied, its fields back to back
  // in `bytes`, a string reused from record to record, so that a field
  // allocates nothing once the string is as large as a record.
  struct Record {
    std::string bytes;
    bool in_buffer = false;  // the views are into the read buffer, not bytes
    int count = 0;           // entries 1..count hold values; the others are empty
    std::array<std::string_view, kMaxFields + 1> field{};
  };
  // A string that one unusually large record grew beyond this is given back
  // rather than kept for the small records after it.
  static constexpr size_t kKeptCapacity = 256 * 1024;

  // The record read as views into the buffer; false, with nothing read,
  // when some field of it is not wholly there.
  bool ReadInBuffer(int n, Record* next);
  // The record read as copies; false at an error.
  bool ReadCopied(int n, const Record& last, Record* next);
  // Copies a record's fields out of the read buffer into its own bytes.
  static void Keep(Record* r);

  TextReader in_;
  // The record being read is built beside the last one, which stays whole
  // until it is replaced: a read that fails leaves it as it was, and the
  // entries that a short record does not reach are taken from it.
  std::array<Record, 2> records_;
  int current_ = 0;
  int64_t record_start_ = kEnd;
};

// Opens `path` for reading as text; NotFound when it is absent.
Status OpenTextFile(FileSystem* fs, const std::string& path, TextReader* reader);

}  // namespace ver4
