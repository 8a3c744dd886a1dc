// Sequential reading of a Shift-JIS text file, field by field or line by
// line, through a fixed buffer: nothing of the file is held beyond the field
// or line being read, and that is held once, in the caller's string.
//
// Fields are separated by commas and line ends (CR LF, a lone LF or a lone
// CR). Blanks before a field are skipped; an unquoted field loses its
// trailing blanks; a quoted field keeps everything up to its closing quote,
// commas and line ends included, and what follows the closing quote up to the
// next delimiter is dropped. A quoted field whose closing quote never comes
// ends at the end of its line.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "records/sjis.h"

namespace ver4 {

// Bytes held in memory, read through the same reader as a file on disk.
class MemoryFile : public ReadableFile {
 public:
  explicit MemoryFile(std::string_view bytes) : bytes_(bytes) {}
  Status ReadAt(uint64_t offset, size_t n, char* buf, size_t* got) override;

 private:
  std::string_view bytes_;  // REQUIRES: outlives this object
};

class TextReader {
 public:
  TextReader() = default;

  // Starts reading `file`, of `size` bytes, from its first byte. `path` names
  // the file in error messages.
  void Open(std::unique_ptr<ReadableFile> file, uint64_t size, std::string path);
  void Close();
  bool is_open() const { return file_ != nullptr; }

  // 1-based number of the next byte to be read.
  uint64_t position() const { return consumed_ + 1; }
  uint64_t length() const { return size_; }
  uint64_t remaining() const { return size_ - consumed_; }

  // Reads one field into *out. False, leaving *out as it was, when no byte
  // remains, or when the file cannot be read or the field cannot be held in
  // memory (see status()).
  bool ReadField(std::string* out);
  // Reads one field that stands wholly in the buffer, with the delimiter
  // after it, without copying it: *field is a view into the buffer, valid
  // until the buffer next moves (a read beyond it, LineAt, Open). False,
  // having read nothing, for any other field: one that is quoted, has a
  // blank before it or reaches the edge of the buffer, or none at all.
  bool FieldInBuffer(std::string_view* field);
  // FieldInBuffer for fields.size() fields in a row: true, with all of them
  // read, or false, having read nothing (the fields may have been written).
  // One call per record rather than per field.
  bool FieldsInBuffer(std::span<std::string_view> fields);
  // Goes back to `position` (1-based, as position() gave it, not beyond the
  // present one) to read from there again.
  void RewindTo(uint64_t position) { consumed_ = position - 1; }
  // Reads one field and appends it to *out, whose bytes before it stay: a
  // caller that reuses one string for many fields allocates only when it
  // outgrows it. False, with *out as it was, as ReadField.
  bool AppendField(std::string* out);
  // Reads the rest of the line into *out, without its line end, which is
  // consumed. False, leaving *out as it was, as ReadField.
  bool ReadLine(std::string* out);

  // The 1-based number of the line that holds byte `position` (1-based), for
  // messages: the file is read again from its start up to there. The reading
  // goes on where it was (unless that reading fails: see status()).
  uint64_t LineAt(uint64_t position);

  // The first error since Open, naming the file.
  const Status& status() const { return status_; }
  const std::string& path() const { return path_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  // True when the buffer holds the byte at offset `at`.
  // (An offset before the buffer wraps around to a large difference.)
  bool Buffered(uint64_t at) const { return at - buffer_offset_ < buffer_len_; }
  // Makes the buffer start at `at`; false at the end of the file or on a read
  // error (status()).
  bool Fill(uint64_t at);
  // The byte at offset `at`, or -1 past the end or on a read error.
  int ByteAt(uint64_t at) {
    if (Buffered(at)) return static_cast<unsigned char>(buffer_[at - buffer_offset_]);
    return Fill(at) ? static_cast<unsigned char>(buffer_[0]) : -1;
  }
  // Goes over the characters from offset `at` (a lead byte pairs with the
  // byte after it, whatever that is) up to the first character of one byte
  // for which stop(byte) holds, the end of the file or `limit`, calling
  // visit(offset, first byte, length) for each character passed. Returns
  // the offset where it stopped.
  template <typename Stop, typename Visit>
  uint64_t Scan(uint64_t at, uint64_t limit, Stop stop, Visit visit);
  template <typename Stop>
  uint64_t ScanTo(uint64_t at, Stop stop) {
    return Scan(at, UINT64_MAX, stop, [](uint64_t, unsigned char, size_t) {});
  }
  // Appends bytes [from, to) of the file to *out, a range beyond the buffer
  // read straight into it. False on a read error, and for a std::bad_alloc
  // (reported in status()), with *out as it was.
  bool TakeRange(uint64_t from, uint64_t to, std::string* out);
  void SkipLineEnd();

  std::unique_ptr<ReadableFile> file_;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t consumed_ = 0;
  std::unique_ptr<char[]> buffer_;
  size_t buffer_size_ = 0;
  uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  size_t buffer_len_ = 0;       // never beyond size_
  Status status_;
};

}  // namespace ver4
